#include "json/record.h"
