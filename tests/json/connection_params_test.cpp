// ConnectionParams as the `params` argument: the argument variant of the reader, whose object
// keys arrive in ascending byte order, and the argument error that wraps its message.
#include <gtest/gtest.h>

#include "store/records/records.h"

namespace lk {
namespace {

struct ParamsCase {
  const char* input;     // JSON text of the `params` value
  const char* expected;  // the record written back, or the reader's message
};

// Returns either the record written back or the reader's message, so one string comparison covers
// both success and failure.
std::string read_and_write(const char* input) {
  auto read = json::from_value<ConnectionParams>(nlohmann::json::parse(input));
  return read ? json::write(*read) : read.error();
}

// The record read from host "a" and username "b" alone: port 22, authMethod keyFile, and all five
// optional texts null.
constexpr const char* kDefaultsAB =
    R"({"host":"a","port":22,"username":"b","authMethod":"keyFile","keyPath":null,)"
    R"("keyText":null,"keyPassphrase":null,"password":null,"sudoPassword":null})";

class ParamsTable : public testing::TestWithParam<ParamsCase> {};

TEST_P(ParamsTable, ReadsOrRefusesWithTheExactText) {
  EXPECT_EQ(read_and_write(GetParam().input), GetParam().expected) << GetParam().input;
}

// Unknown keys are ignored and key names are case-sensitive, so "Host" and "PORT" are skipped.
// With both required keys missing, host is the one reported. Non-object values are refused by
// naming their JSON type.
INSTANTIATE_TEST_SUITE_P(
    Shape, ParamsTable,
    testing::Values(
        ParamsCase{R"({"host":"a","username":"b"})", kDefaultsAB},
        ParamsCase{R"({})", "missing field `host`"},
        ParamsCase{R"({"host":"a"})", "missing field `username`"},
        ParamsCase{R"({"username":"b"})", "missing field `host`"},
        ParamsCase{R"({"host":null,"username":"b"})", "invalid type: null, expected a string"},
        ParamsCase{R"({"host":5,"username":"b"})", "invalid type: integer `5`, expected a string"},
        ParamsCase{R"({"host":"a","username":"b","Host":5,"PORT":"x","extra":[1,{}]})",
                   kDefaultsAB},
        ParamsCase{"null", "invalid type: null, expected struct ConnectionParams"},
        ParamsCase{R"("a")", "invalid type: string \"a\", expected struct ConnectionParams"},
        ParamsCase{"22", "invalid type: integer `22`, expected struct ConnectionParams"},
        ParamsCase{"true", "invalid type: boolean `true`, expected struct ConnectionParams"}));

// Ports from 0 to 65535 are accepted. A number written with a fraction or exponent is refused even
// when integral: 2e1 is reported as 20.0. 2^64 does not fit 64 bits, so it is read as a double and
// printed as 18446744073709552000.0.
INSTANTIATE_TEST_SUITE_P(
    Port, ParamsTable,
    testing::Values(
        ParamsCase{R"({"host":"a","username":"b","port":0})",
                   R"({"host":"a","port":0,"username":"b","authMethod":"keyFile","keyPath":null,)"
                   R"("keyText":null,"keyPassphrase":null,"password":null,"sudoPassword":null})"},
        ParamsCase{R"({"host":"a","username":"b","port":65535})",
                   R"({"host":"a","port":65535,"username":"b","authMethod":"keyFile",)"
                   R"("keyPath":null,"keyText":null,"keyPassphrase":null,"password":null,)"
                   R"("sudoPassword":null})"},
        ParamsCase{R"({"host":"a","username":"b","port":65536})",
                   "invalid value: integer `65536`, expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":-1})",
                   "invalid value: integer `-1`, expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":22.0})",
                   "invalid type: floating point `22.0`, expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":2e1})",
                   "invalid type: floating point `20.0`, expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":22.5})",
                   "invalid type: floating point `22.5`, expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":"22"})",
                   "invalid type: string \"22\", expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":null})",
                   "invalid type: null, expected u16"},
        ParamsCase{R"({"host":"a","username":"b","port":18446744073709551616})",
                   "invalid type: floating point `18446744073709552000.0`, expected u16"}));

// The method is a string, or a map with exactly one key whose value is null. Names are matched
// case-sensitively, and any other value in the map form is refused as not unit.
INSTANTIATE_TEST_SUITE_P(
    AuthMethod, ParamsTable,
    testing::Values(
        ParamsCase{R"({"host":"a","username":"b","authMethod":"password"})",
                   R"({"host":"a","port":22,"username":"b","authMethod":"password",)"
                   R"("keyPath":null,"keyText":null,"keyPassphrase":null,"password":null,)"
                   R"("sudoPassword":null})"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":{"keyText":null}})",
                   R"({"host":"a","port":22,"username":"b","authMethod":"keyText",)"
                   R"("keyPath":null,"keyText":null,"keyPassphrase":null,"password":null,)"
                   R"("sudoPassword":null})"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":"KeyFile"})",
                   "unknown variant `KeyFile`, expected one of `keyFile`, `password`, `keyText`"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":{"PASSWORD":null}})",
                   "unknown variant `PASSWORD`, expected one of `keyFile`, `password`, `keyText`"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":null})",
                   "invalid type: null, expected string or map"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":1})",
                   "invalid type: integer `1`, expected string or map"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":{}})",
                   "invalid value: map, expected map with a single key"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":{"password":null,"keyText":null}})",
                   "invalid value: map, expected map with a single key"},
        ParamsCase{R"({"host":"a","username":"b","authMethod":{"password":1}})",
                   "invalid type: integer `1`, expected unit"},
        // Keys are met in ascending byte order: authMethod fails before port is looked at.
        ParamsCase{R"({"port":"x","authMethod":"bad","host":"a","username":"b"})",
                   "unknown variant `bad`, expected one of `keyFile`, `password`, `keyText`"}));

// An empty string stays an empty string, distinct from null. Each optional text accepts only a
// string or null.
INSTANTIATE_TEST_SUITE_P(
    OptionalTexts, ParamsTable,
    testing::Values(
        ParamsCase{R"({"host":"a","username":"b","keyPath":"","keyText":null,"password":"p"})",
                   R"({"host":"a","port":22,"username":"b","authMethod":"keyFile","keyPath":"",)"
                   R"("keyText":null,"keyPassphrase":null,"password":"p","sudoPassword":null})"},
        ParamsCase{R"({"host":"a","username":"b","sudoPassword":false})",
                   "invalid type: boolean `false`, expected a string"},
        ParamsCase{R"({"host":"a","username":"b","keyPassphrase":[]})",
                   "invalid type: sequence, expected a string"}));

// The array form takes the fields in declaration order. Host, port and username are needed; later
// fields default when left out, and more than nine elements are refused.
INSTANTIATE_TEST_SUITE_P(
    Positional, ParamsTable,
    testing::Values(
        ParamsCase{R"(["a",22,"b"])", kDefaultsAB},
        ParamsCase{R"([])", "invalid length 0, expected struct ConnectionParams with 9 elements"},
        ParamsCase{R"(["a"])",
                   "invalid length 2, expected struct ConnectionParams with 9 elements"},
        ParamsCase{R"(["a",22])",
                   "invalid length 2, expected struct ConnectionParams with 9 elements"},
        ParamsCase{R"(["a",null,"b"])", "invalid type: null, expected u16"},
        ParamsCase{R"(["a",22,"b","keyText",null,"K",null,null,"s"])",
                   R"({"host":"a","port":22,"username":"b","authMethod":"keyText","keyPath":null,)"
                   R"("keyText":"K","keyPassphrase":null,"password":null,"sudoPassword":"s"})"},
        ParamsCase{R"(["a",22,"b","keyFile",null,null,null,null,null,null])",
                   "invalid length 10, expected fewer elements in array"}));

// read_params_arg prefixes every failure with the argument and the command name given to Args.
// That covers a missing key as well as the reader's own messages.
TEST(ReadParamsArg, WrapsEveryFailureAsTheArgumentError) {
  struct Case {
    const char* args;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"params":{"host":"h","username":"u"},"command":"ls"})", ""},
      {R"({"command":"ls"})",
       "invalid args `params` for command `ssh_exec`: command ssh_exec missing required key "
       "params"},
      {R"({"params":{"username":"u"}})",
       "invalid args `params` for command `ssh_exec`: missing field `host`"},
      {R"({"params":null})",
       "invalid args `params` for command `ssh_exec`: invalid type: null, expected struct "
       "ConnectionParams"},
  };
  for (const auto& c : cases) {
    auto object = nlohmann::json::parse(c.args);
    // Args keeps a pointer to object, which lives until the end of this iteration.
    Args args("ssh_exec", &object);
    auto read = read_params_arg(args);
    EXPECT_EQ(read ? "" : read.error(), c.expected) << c.args;
  }
  // The array form also works through the argument reader, with username at index 2.
  auto object = nlohmann::json::parse(R"({"params":["h",2222,"u"]})");
  auto read = read_params_arg(Args("ssh_exec", &object));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->port, 2222);
  EXPECT_EQ(read->username, "u");
}

// All nine keys are written in a fixed order: an absent text becomes null, while an empty one
// stays "". A ServerProfile is written with its seven keys.
TEST(ConnectionParamsWriter, WritesAllNineKeysAndKeepsEmptyTextApartFromAbsent) {
  ConnectionParams params;
  params.host = "h";
  params.username = "u";
  params.keyPassphrase = "";
  EXPECT_EQ(json::write(params),
            R"({"host":"h","port":22,"username":"u","authMethod":"keyFile","keyPath":null,)"
            R"("keyText":null,"keyPassphrase":"","password":null,"sudoPassword":null})");
  ServerProfile profile{"1", "n", "h", 2, "u", AuthMethod::password, std::nullopt};
  EXPECT_EQ(json::write(profile),
            R"({"id":"1","name":"n","host":"h","port":2,"username":"u","authMethod":)"
            R"("password","keyPath":null})");
}

// A null unit pointer stands for the plain string form. A non-null pointer stands for the map
// form, whose value must be null. The names are matched case-sensitively.
TEST(AuthMethodNames, ReadInBothFormsAndWrittenAsStrings) {
  const nlohmann::json null_value;
  const nlohmann::json one(1);
  struct Case {
    const char* name;
    const nlohmann::json* unit;
    const char* expected;  // the method written back, or the message
  };
  const Case cases[] = {
      {"keyFile", nullptr, R"("keyFile")"},
      {"password", &null_value, R"("password")"},
      {"keyText", nullptr, R"("keyText")"},
      {"keytext", nullptr,
       "unknown variant `keytext`, expected one of `keyFile`, `password`, `keyText`"},
      {"", &null_value, "unknown variant ``, expected one of `keyFile`, `password`, `keyText`"},
      {"password", &one, "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    auto read = auth_method_from_json(c.name, c.unit);
    EXPECT_EQ(read ? auth_method_to_json(*read) : read.error(), c.expected) << c.name;
  }
}

// The positional fields show what each conversion keeps. connection_params_of drops id and name.
// server_profile_of keeps id through keyPath and drops keyText, keyPassphrase, password and
// sudoPassword.
TEST(ProfileParts, DropIdNameOrSecrets) {
  StoredProfile stored{"i", "n", "h", 1, "u", AuthMethod::keyText, "p", "k", "kp", "pw", "s"};
  EXPECT_EQ(connection_params_of(stored),
            (ConnectionParams{"h", 1, "u", AuthMethod::keyText, "p", "k", "kp", "pw", "s"}));
  EXPECT_EQ(server_profile_of(stored),
            (ServerProfile{"i", "n", "h", 1, "u", AuthMethod::keyText, "p"}));
}

}  // namespace
}  // namespace lk
