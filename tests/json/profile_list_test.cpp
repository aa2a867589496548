// The profile lists read from stored text (the file variant): list shape, every record rule with
// its position suffix, repeated keys, and what may follow the list.
#include <gtest/gtest.h>

#include "store/records/records.h"

namespace lk {
namespace {

// The expected text is either the list written back or the error message, which ends with its
// position.
struct ListCase {
  const char* input;
  const char* expected;  // the list written back, or the reader's message
};

// from_text reads raw text and adds the line and column to each error, unlike from_value in the
// params tests.
template <class T>
std::string read_list(const char* input) {
  auto read = json::from_text<std::vector<T>>(input);
  return read ? json::write(*read) : read.error();
}

// The five leading required fields, spliced into case texts by string-literal concatenation.
#define PROFILE_FIELDS R"("id":"i","name":"n","host":"h","port":22,"username":"u")"

// A list holding one profile with keyFile and every optional text null. Several input shapes must
// all read to this.
constexpr const char* kStoredOne =
    R"([{"id":"i","name":"n","host":"h","port":22,"username":"u","authMethod":"keyFile",)"
    R"("keyPath":null,"keyText":null,"keyPassphrase":null,"password":null,"sudoPassword":null}])";

class StoredList : public testing::TestWithParam<ListCase> {};

// The second check requires stored_profiles_from_json to give the very same text for the same
// input.
TEST_P(StoredList, ReadsOrRefusesWithPosition) {
  EXPECT_EQ(read_list<StoredProfile>(GetParam().input), GetParam().expected) << GetParam().input;
  // The named list reader is this reader.
  auto named = stored_profiles_from_json(GetParam().input);
  EXPECT_EQ(named ? json::write(*named) : named.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredList,
    testing::Values(
        ListCase{"[]", "[]"}, ListCase{" \t\r\n[ ]\n ", "[]"},
        ListCase{"", "EOF while parsing a value at line 1 column 0"},
        ListCase{"   ", "EOF while parsing a value at line 1 column 3"},
        ListCase{"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        ListCase{"null", "invalid type: null, expected a sequence at line 1 column 4"},
        ListCase{"[] x", "trailing characters at line 1 column 4"},
        ListCase{"[]]", "trailing characters at line 1 column 3"},
        ListCase{"[{" PROFILE_FIELDS R"(,"authMethod":"keyFile"}])", kStoredOne},
        ListCase{R"([["i","n","h",22,"u","keyFile"]])", kStoredOne},
        ListCase{"[\n  {" PROFILE_FIELDS ",\"authMethod\":{\"keyFile\":null}}\n]", kStoredOne},
        // The profiles have no default port, unlike ConnectionParams.
        ListCase{R"([{"id":"i","name":"n","host":"h","username":"u","authMethod":"keyFile"}])",
                 "missing field `port` at line 1 column 71"},
        ListCase{"[{\"id\":\"i\",\n\"id\":null}]", "duplicate field `id` at line 2 column 4"},
        ListCase{R"([{"id":null,"id":null}])",
                 "invalid type: null, expected a string at line 1 column 11"},
        ListCase{"[{" PROFILE_FIELDS R"(,"authMethod":"keyFile","password":"a","password":"b"}])",
                 "duplicate field `password` at line 1 column 106"},
        ListCase{"[{" PROFILE_FIELDS R"(,"authMethod":"keyFile","Password":1,"x":{"y":[1,2]}}])",
                 kStoredOne},
        ListCase{R"([{"id":"i","name":"n","host":null}])",
                 "invalid type: null, expected a string at line 1 column 33"},
        ListCase{R"([{"port":65536}])",
                 "invalid value: integer `65536`, expected u16 at line 1 column 14"},
        ListCase{R"([{"port":-1}])",
                 "invalid value: integer `-1`, expected u16 at line 1 column 11"},
        ListCase{R"([{"port":22.0}])",
                 "invalid type: floating point `22.0`, expected u16 at line 1 column 13"},
        ListCase{R"([{"port":2e1}])",
                 "invalid type: floating point `20.0`, expected u16 at line 1 column 12"},
        ListCase{R"([{"port":"22"}])",
                 "invalid type: string \"22\", expected u16 at line 1 column 13"},
        // An integer that does not fit 64 bits counts as a number with a fraction.
        ListCase{R"([{"port":99999999999999999999}])",
                 "invalid type: floating point `100000000000000000000.0`, expected u16 at line 1 "
                 "column 29"},
        ListCase{R"([{"authMethod":"keytext"}])",
                 "unknown variant `keytext`, expected one of `keyFile`, `password`, `keyText` at "
                 "line 1 column 24"},
        ListCase{R"([{"authMethod":{"nope":null}}])",
                 "unknown variant `nope`, expected one of `keyFile`, `password`, `keyText` at line "
                 "1 column 22"},
        ListCase{R"([{"authMethod":{"password":1}}])",
                 "invalid type: integer `1`, expected unit at line 1 column 28"},
        ListCase{R"([{"authMethod":null}])", "expected value at line 1 column 16"},
        ListCase{R"([{"authMethod":{}}])", "expected value at line 1 column 17"},
        ListCase{R"([{"authMethod":{"password":null,"keyText":null}}])",
                 "expected value at line 1 column 32"},
        ListCase{R"([{"authMethod":5}])", "expected value at line 1 column 16"},
        ListCase{R"([{"keyPath":5}])",
                 "invalid type: integer `5`, expected a string at line 1 column 13"},
        ListCase{R"([5])",
                 "invalid type: integer `5`, expected struct StoredProfile at line 1 column 2"},
        // The first failing element ends the reading; later garbage is never looked at.
        ListCase{R"([{"id":1}, garbage)",
                 "invalid type: integer `1`, expected a string at line 1 column 8"}));

// The array form needs at least six elements, through authMethod, and allows up to eleven. A
// twelfth element, or a comma after the eleventh, fails at column 57.
INSTANTIATE_TEST_SUITE_P(
    Positional, StoredList,
    testing::Values(
        ListCase{
            R"([[]])",
            "invalid length 0, expected struct StoredProfile with 11 elements at line 1 column 3"},
        ListCase{
            R"([["i","n","h",22,"u"]])",
            "invalid length 5, expected struct StoredProfile with 11 elements at line 1 column 21"},
        ListCase{R"([["i","n","h",22,"u","keyFile",null,null,null,null,null]])",
                 R"([{"id":"i","name":"n","host":"h","port":22,"username":"u","authMethod":)"
                 R"("keyFile","keyPath":null,"keyText":null,"keyPassphrase":null,"password":null,)"
                 R"("sudoPassword":null}])"},
        ListCase{R"([["i","n","h",22,"u","keyFile",null,null,null,null,null,null]])",
                 "trailing characters at line 1 column 57"},
        ListCase{R"([["i","n","h",22,"u","keyFile",null,null,null,null,null,]])",
                 "trailing comma at line 1 column 57"}));

// Server profiles carry seven fields. Keys outside them, such as password, are dropped on reading,
// keyPath is optional, and authMethod is required.
class ServerList : public testing::TestWithParam<ListCase> {};

TEST_P(ServerList, ReadsOrRefusesWithPosition) {
  auto read = server_profiles_from_json(GetParam().input);
  EXPECT_EQ(read ? json::write(*read) : read.error(), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerList,
    testing::Values(
        ListCase{
            R"([{"id":"1","name":"n","host":"h","port":2,"username":"u","authMethod":"password","password":"ignored"}])",
            R"([{"id":"1","name":"n","host":"h","port":2,"username":"u","authMethod":"password","keyPath":null}])"},
        ListCase{
            R"([["1","n","h",2,"u","keyText","~/k"],["2","m","g",3,"v","keyFile"]])",
            R"([{"id":"1","name":"n","host":"h","port":2,"username":"u","authMethod":"keyText","keyPath":"~/k"},)"
            R"({"id":"2","name":"m","host":"g","port":3,"username":"v","authMethod":"keyFile","keyPath":null}])"},
        ListCase{R"([["1","n","h",2,"u","keyText","~/k",1]])",
                 "trailing characters at line 1 column 37"},
        ListCase{
            R"([["1","n","h",2,"u"]])",
            "invalid length 5, expected struct ServerProfile with 7 elements at line 1 column 20"},
        ListCase{R"([{"id":"1","name":"n","host":"h","port":2,"username":"u"}])",
                 "missing field `authMethod` at line 1 column 57"}));

}  // namespace
}  // namespace lk
