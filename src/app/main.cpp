// larkspan: set up any Linux server from your desktop.
#include "app/startup.h"

int main(int argc, char** argv) { lk::run(lk::parse_start_options(argc, argv)); }
