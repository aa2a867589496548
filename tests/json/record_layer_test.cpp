// The record layer on every member kind, with one table read by both variants: a value read
// from parsed arguments and the same value read from text must succeed or fail alike (the text
// variant adding its position).
#include <gtest/gtest.h>

#include <regex>

#include "json/record.h"

namespace lk {
namespace {

// Two values and one value, so the enum cases cover a message naming two choices ("`a` or `b`")
// and one naming a single choice.
enum class Pair { a, b };
enum class Single { on };

// Nested record, read inside Sample's list and optional and on its own by the RecordLayer tests;
// the defaulted equality lets a read Inner be compared whole.
struct Inner {
  std::string text;
  bool flag = false;
  bool operator==(const Inner&) const = default;
};

// One member of each kind the record layer maps. The initializers differ from the reading defaults
// in the table below (u32 0 against 7, i64 0 against -7, pair a against b), so a written record
// shows whether a value came from the struct or from an absent key.
struct Sample {
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::vector<std::string> words;
  std::vector<Inner> inners;
  std::optional<Inner> inner;
  std::optional<std::uint16_t> port;
  std::optional<std::string> note;
  json::StringMap map;
  Pair pair = Pair::a;
  Single single = Single::on;
};

}  // namespace
}  // namespace lk

// Each enumerator paired with its JSON name; a string outside this list reads as an unknown
// variant.
template <>
struct lk::json::Enum<lk::Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr std::array<std::pair<Pair, std::string_view>, 2> values{
      {{Pair::a, "a"}, {Pair::b, "b"}}};
};

template <>
struct lk::json::Enum<lk::Single> {
  static constexpr std::string_view name = "Single";
  static constexpr std::array<std::pair<Single, std::string_view>, 1> values{{{Single::on, "on"}}};
};

template <>
struct lk::json::Record<lk::Inner> {
  static constexpr std::string_view name = "Inner";
  // These two entries are the two elements counted in the Containers message "expected struct
  // Inner with 2 elements"; flag falls back to false when its key is absent.
  static auto fields() {
    return std::tuple{required("text", &Inner::text), defaulted("flag", &Inner::flag, false)};
  }
};

template <>
struct lk::json::Record<lk::Sample> {
  static constexpr std::string_view name = "Sample";
  // The tuple order is the written order, as WritesEveryKindInDeclarationOrder checks. Only i32 is
  // required, so every table input carries it. Empty optional members are written as null, but an
  // empty omitted_when_absent member is left out entirely, which is why DEFAULTS_AFTER_I32 has no
  // "note".
  static auto fields() {
    using R = Sample;
    return std::tuple{
        required("i32", &R::i32),
        defaulted("u32", &R::u32, 7u),
        defaulted("i64", &R::i64, -7),
        defaulted("u64", &R::u64, 0u),
        defaulted("words", &R::words, std::vector<std::string>{}),
        defaulted("inners", &R::inners, std::vector<Inner>{}),
        optional("inner", &R::inner),
        optional("port", &R::port),
        omitted_when_absent("note", &R::note),
        defaulted("map", &R::map, json::StringMap{}),
        defaulted("pair", &R::pair, Pair::b),
        defaulted("single", &R::single, Single::on),
    };
  }
};

namespace lk {
namespace {

struct KindCase {
  const char* input;
  const char* expected;  // the record written back, or the message without position
};

// The text variant's message without its position, which must be there.
std::string without_position(const std::string& message) {
  // Anchored at the end, so only a trailing " at line N column M" is stripped; static, so it is
  // compiled once per run.
  static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
  // A message with no position is marked rather than passed through, so it can never equal an
  // expected string from the table.
  if (!std::regex_search(message, suffix)) return "NO POSITION: " + message;
  return std::regex_replace(message, suffix, "");
}

class BothVariants : public testing::TestWithParam<KindCase> {};

TEST_P(BothVariants, AgreeOnResultAndMessage) {
  const auto& c = GetParam();
  // The value variant needs a parsed document first, so every table input must be valid JSON. The
  // parse also decides how a number is held: -9223372036854775809 fits no integer type, becomes a
  // double, and is then reported as floating point.
  auto from_value = json::from_value<Sample>(nlohmann::json::parse(c.input));
  // Success is compared by writing the record back and failure by the bare message, so one
  // expected string serves both outcomes.
  EXPECT_EQ(from_value ? json::write(*from_value) : from_value.error(), c.expected) << c.input;
  auto from_text = json::from_text<Sample>(c.input);
  EXPECT_EQ(from_text ? json::write(*from_text) : without_position(from_text.error()), c.expected)
      << c.input;
}

// Tail of a Sample read from just "i32": u32 7, i64 -7 and pair b come from the reading defaults,
// and note is missing because it stayed empty.
#define DEFAULTS_AFTER_I32                                                                 \
  R"(,"u32":7,"i64":-7,"u64":0,"words":[],"inners":[],"inner":null,"port":null,"map":{},)" \
  R"("pair":"b","single":"on"})"

// The exact i32 limits read, and one past either is "invalid value". For 64-bit fields the message
// kind follows the parse: 9223372036854775808 still fits an unsigned integer, so i64 reports an
// integer. -9223372036854775809 and 18446744073709551616 fit no integer and arrive as doubles.
INSTANTIATE_TEST_SUITE_P(
    Integers, BothVariants,
    testing::Values(
        KindCase{R"({"i32":-2147483648})", R"({"i32":-2147483648)" DEFAULTS_AFTER_I32},
        KindCase{R"({"i32":2147483647})", R"({"i32":2147483647)" DEFAULTS_AFTER_I32},
        KindCase{R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        KindCase{R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        KindCase{R"({"i32":1.5})", "invalid type: floating point `1.5`, expected i32"},
        KindCase{R"({"i32":0,"u32":4294967296})",
                 "invalid value: integer `4294967296`, expected u32"},
        KindCase{R"({"i32":0,"u32":-1})", "invalid value: integer `-1`, expected u32"},
        KindCase{R"({"i32":0,"i64":9223372036854775808})",
                 "invalid value: integer `9223372036854775808`, expected i64"},
        KindCase{R"({"i32":0,"i64":-9223372036854775809})",
                 "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        KindCase{R"({"i32":0,"u64":18446744073709551616})",
                 "invalid type: floating point `18446744073709552000.0`, expected u64"},
        KindCase{R"({"i32":0,"u64":-5})", "invalid value: integer `-5`, expected u64"},
        KindCase{R"({"i32":0,"u64":true})", "invalid type: boolean `true`, expected u64"},
        KindCase{R"({"i32":0,"port":null})", R"({"i32":0)" DEFAULTS_AFTER_I32},
        KindCase{R"({"i32":0,"port":70000})", "invalid value: integer `70000`, expected u16"},
        KindCase{
            R"({"i32":-1,"u32":4294967295,"i64":-9223372036854775808,"u64":18446744073709551615})",
            R"({"i32":-1,"u32":4294967295,"i64":-9223372036854775808,"u64":18446744073709551615,)"
            R"("words":[],"inners":[],"inner":null,"port":null,"map":{},"pair":"b","single":"on"})"}));

// A default only covers an absent key, so "words":null is still refused. An array for Inner is
// read by position, so [] fails on its length. An unknown top-level key such as "flag" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Containers, BothVariants,
    testing::Values(
        KindCase{R"({"i32":0,"words":"x"})", "invalid type: string \"x\", expected a sequence"},
        KindCase{R"({"i32":0,"words":["x",1]})", "invalid type: integer `1`, expected a string"},
        KindCase{R"({"i32":0,"words":null})", "invalid type: null, expected a sequence"},
        KindCase{R"({"i32":0,"inners":[{"flag":true}]})", "missing field `text`"},
        KindCase{R"({"i32":0,"inners":[[]]})",
                 "invalid length 0, expected struct Inner with 2 elements"},
        KindCase{R"({"i32":0,"inner":"t"})", "invalid type: string \"t\", expected struct Inner"},
        KindCase{R"({"i32":0,"map":[]})", "invalid type: sequence, expected a map"},
        KindCase{R"({"i32":0,"map":{"a":1}})", "invalid type: integer `1`, expected a string"},
        KindCase{R"({"i32":0,"note":7})", "invalid type: integer `7`, expected a string"},
        KindCase{R"({"i32":0,"flag":"not a field here"})", R"({"i32":0)" DEFAULTS_AFTER_I32}));

// Besides a name string, an object keyed by a variant name is accepted: {"a":null} reads as pair
// a, overriding the default b.
INSTANTIATE_TEST_SUITE_P(
    Enums, BothVariants,
    testing::Values(KindCase{R"({"i32":0,"pair":"c"})", "unknown variant `c`, expected `a` or `b`"},
                    KindCase{R"({"i32":0,"single":"off"})", "unknown variant `off`, expected `on`"},
                    KindCase{R"({"i32":0,"pair":{"a":null}})",
                             R"({"i32":0,"u32":7,"i64":-7,"u64":0,"words":[],"inners":[],)"
                             R"("inner":null,"port":null,"map":{},"pair":"a","single":"on"})"}));

TEST(RecordLayer, ArgumentVariantRefusesAnOverlongArrayByItsLength) {
  // The value variant also reads a record from an array by position; three elements against
  // Inner's two fields fail by length.
  auto read = json::from_value<Inner>(nlohmann::json::parse(R"(["t",true,1])"));
  EXPECT_EQ(read ? "" : read.error(), "invalid length 3, expected fewer elements in array");
}

TEST(RecordLayer, WritesEveryKindInDeclarationOrder) {
  // Default-constructed, so unset members write the struct's own values (u32 0, i64 0, pair a),
  // not the reading defaults. port 0 and note "" are written because those optionals hold values.
  Sample sample;
  sample.i32 = -3;
  sample.words = {"x", "y"};
  sample.inners = {Inner{"a", true}, Inner{"b", false}};
  sample.inner = Inner{"c", false};
  sample.port = 0;
  sample.note = "";
  sample.map = {{"z", "1"}, {"a", "\""}};
  // The map was filled with "z" before "a" but is written with "a" first, and its quote value is
  // escaped.
  EXPECT_EQ(json::write(sample),
            R"({"i32":-3,"u32":0,"i64":0,"u64":0,"words":["x","y"],)"
            R"("inners":[{"text":"a","flag":true},{"text":"b","flag":false}],)"
            R"("inner":{"text":"c","flag":false},"port":0,"note":"","map":{"a":"\"","z":"1"},)"
            R"("pair":"a","single":"on"})");
  // Plain texts and lists of records go through the same writer.
  EXPECT_EQ(json::write(std::string("a\nb")), R"("a\nb")");
  EXPECT_EQ(json::write(std::vector<Inner>{}), "[]");
  std::string out = "x";
  // This overload appends to the given string instead of returning a new one, so "x" stays in
  // front.
  json::write(out, std::vector<std::string>{"1"});
  EXPECT_EQ(out, R"(x["1"])");
}

TEST(RecordLayer, StringMapKeepsTheLaterOfARepeatedKey) {
  // The last of a repeated key wins ("k" ends as "2"), and an empty value is kept like any other.
  auto read = json::from_text<json::StringMap>(R"( {"k":"1","j":"","k":"2"} )");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (json::StringMap{{"k", "2"}, {"j", ""}}));
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case failures[] = {
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"k":null})", "invalid type: null, expected a string at line 1 column 9"},
      {R"({"k":"v"} {})", "trailing characters at line 1 column 11"},
      {R"({"k":"v",})", "trailing comma at line 1 column 10"},
  };
  for (const auto& c : failures) {
    auto failed = json::from_text<json::StringMap>(c.input);
    EXPECT_EQ(failed ? "read" : failed.error(), c.expected) << c.input;
  }
}

// A repeated known field is an error with its position, but a repeated unknown key is skipped each
// time, even with a different value type.
TEST(RecordLayer, RecordRefusesARepeatedFieldButIgnoresARepeatedUnknownKey) {
  auto repeated = json::from_text<Inner>(R"({"text":"a","flag":true,"flag":true})");
  EXPECT_EQ(repeated ? "read" : repeated.error(), "duplicate field `flag` at line 1 column 30");
  auto unknown = json::from_text<Inner>(R"({"x":1,"text":"a","x":[2]})");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->text, "a");
}

TEST(RecordLayer, DeepNestingInAnIgnoredValueStopsAtTheLimit) {
  // Builds an Inner whose unknown "x" holds depth nested empty arrays. 100 levels read, but 100000
  // hit the recursion limit even though the value is discarded.
  auto nested = [](int depth) {
    return R"({"text":"a","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(json::from_text<Inner>(nested(100)));
  auto deep = json::from_text<Inner>(nested(100000));
  EXPECT_EQ(deep ? "read" : without_position(deep.error()), "recursion limit exceeded");
}

TEST(Describe, NamesEachKindOfValue) {
  struct Case {
    nlohmann::json value;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-5, "integer `-5`"},
      {std::uint64_t{18446744073709551615u}, "integer `18446744073709551615`"},
      {22.0, "floating point `22.0`"},
      {-0.0, "floating point `-0.0`"},
      {0.1, "floating point `0.1`"},
      {1e-7, "floating point `0.0000001`"},
      {1.5e21, "floating point `1500000000000000000000.0`"},
      {"a\"b\\c\nd\te\r\x01", "string \"a\\\"b\\\\c\\nd\\te\\r\\u{1}\""},
      {"é", "string \"é\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::describe(c.value), c.expected) << c.value.dump();
}

}  // namespace
}  // namespace lk
