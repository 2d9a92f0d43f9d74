// The host services: ini switches, messages, internal errors, the debug channel, profiling scopes,
// tracked memory, the compiler facade, the family table and the shared random generator.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_string.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "gen_profiler.h"
#include "mem_tracked.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "rtl_family_info.h"
#include "sutil_rand.h"

namespace {

// Runs the process-wide host services one by one and compares their results with fixed expected
// values. The fixture puts settings, messages, profile records, the debug channel and the random
// generator back to a known state before and after a test, because these outlive a test body. Most
// tests walk a table of inputs and expected results and print the failing input. The facade and
// family tests build their own objects, hand them to the service and read the answers back through
// its queries. A test that changes state outside the fixture's reset, such as the current facade,
// has to put it back itself.
class SERVICES_TEST : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Called from both SetUp and TearDown, so a test starts afresh whatever ran before it, and one
  // that stops at a failed ASSERT leaves nothing to the next. The current facade of
  // WCU_FACADE_UTIL is not among the things reset here.
  static void reset() {
    cfg_reset();
    msg_reset();
    gen_profile_reset();
    gen_debug_close();
    gen_debug_set_level(0);
    sutil_rand_reset();
  }
  // The name is appended without a separator, so TempDir() has to end in one. The names are fixed,
  // and a second write to the same name replaces the file.
  static std::string temp_path(const char* name) { return ::testing::TempDir() + name; }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison.
  static std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_file(const std::string& path, const std::string& text) {
    // Binary mode keeps "\r\n" and "\n" as written on every platform; the line-ending cases depend
    // on it. The stream closes on return, so the text is on file before a reader opens it.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
};

// ---------------------------------------------------------------------------------------------
// Ini switches
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, IniBooleanTexts) {
  // The two results tell whether the text itself decides. Equal columns mean that the text was
  // understood; different columns mean that the caller's default came through.
  struct CASE {
    const char* value;
    bool when_default_off;
    bool when_default_on;
  };
  // Numbers count by value: "7" and "-1" are on, "0" and "0x0" are off. "maybe" and the empty text
  // are neither, so they give false with default off and true with default on.
  const CASE cases[] = {
      {"on", true, true},     {"ON", true, true},    {"true", true, true},   {"Yes", true, true},
      {"1", true, true},      {"7", true, true},     {"off", false, false},  {"False", false, false},
      {"no", false, false},   {"0", false, false},   {"maybe", false, true}, {"", false, true},
      {"0x0", false, false},  {"-1", true, true},
  };
  for (const CASE& c : cases) {
    cfg_set_value("opt_handle_xor", c.value);
    EXPECT_EQ(cfg_is_on("opt_handle_xor", false), c.when_default_off) << "value \"" << c.value << "\"";
    EXPECT_EQ(cfg_is_on("opt_handle_xor", true), c.when_default_on) << "value \"" << c.value << "\"";
  }
}

TEST_F(SERVICES_TEST, IniIntegerTexts) {
  struct CASE {
    const char* value;
    int expected;  // with default 42
  };
  // The whole text must be a number: "12abc" gives the default 42, not 12. A leading zero does not
  // mean octal, so "010" is 10, while "0x1f" is read as hexadecimal 31. A value outside 32 bits
  // gives the default and is not clamped. The lowest int is written as -2147483647 - 1 because
  // 2147483648 alone does not fit an int.
  const CASE cases[] = {
      {"17", 17},         {"-3", -3},          {"+5", 5},           {"0x1f", 31},
      {"010", 10},        {"12abc", 42},       {"abc", 42},         {"", 42},
      {"99999999999", 42}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const CASE& c : cases) {
    cfg_set_value("opt_fsyn_max_literals", c.value);
    EXPECT_EQ(cfg_get_int_value("opt_fsyn_max_literals", 42), c.expected) << "value \"" << c.value << "\"";
  }
}

TEST_F(SERVICES_TEST, IniDefaultsAndCaseInsensitiveKeys) {
  // Nothing is set yet, so these answers are the defaults: off when none is passed, otherwise the
  // caller's value.
  EXPECT_FALSE(cfg_is_on("rtl_verbose"));
  EXPECT_TRUE(cfg_is_on("opt_protect_clock", true));
  EXPECT_EQ(cfg_get_int_value("rtl_minimum_enable_usage", 2), 2);
  // An unset key gives an empty string and not null, so callers can use the result without a null
  // check. Whether the key is set is a question for cfg_has_value.
  ASSERT_NE(cfg_get_value("rtl_mux_cut_depth"), nullptr);
  EXPECT_STREQ(cfg_get_value("rtl_mux_cut_depth"), "");
  EXPECT_FALSE(cfg_has_value("rtl_mux_cut_depth"));

  // The key is set, read and removed in four different spellings. They must all reach the same
  // entry.
  cfg_set_value("RTL_Mux_Cut_Depth", "25");
  EXPECT_STREQ(cfg_get_value("rtl_mux_cut_depth"), "25");
  EXPECT_EQ(cfg_get_int_value("RTL_MUX_CUT_DEPTH", 10), 25);
  cfg_unset_value("rtl_MUX_cut_depth");
  EXPECT_FALSE(cfg_has_value("rtl_mux_cut_depth"));
}

TEST_F(SERVICES_TEST, IniFileLinesAndCommandLayerWins) {
  const std::string path = temp_path("services_good.ini");
  // One text holds several line forms: both line endings, an indented comment, blanks around key
  // and value, and a last line without a newline. The value starts after the first '=', so
  // "dir/a=b.txt" keeps its own. Of the two xor_max_divs lines the later one counts, which gives
  // 600.
  write_file(path,
             "# comment\r\n"
             "  ; another comment\n"
             "\n"
             "rtl_verbose = on\r\n"
             "opt_fsyn_ch_file=  dir/a=b.txt  \n"
             "xor_max_divs=500\n"
             "xor_max_divs=600\n"
             "opt_fsyn_skip_iter_3=on");
  // Set ahead of any file, in the layer of command settings. The second file below brings
  // xor_random_seed=1, and 9 must still be the answer.
  cfg_set_value("xor_random_seed", "9");
  std::string error;
  ASSERT_TRUE(cfg_load_ini_file(path.c_str(), &error)) << error;
  EXPECT_TRUE(cfg_is_on("rtl_verbose"));
  EXPECT_STREQ(cfg_get_value("opt_fsyn_ch_file"), "dir/a=b.txt");
  EXPECT_EQ(cfg_get_int_value("xor_max_divs", 0), 600);
  EXPECT_TRUE(cfg_is_on("opt_fsyn_skip_iter_3"));

  // A command-line setting wins whether it came before or after the file.
  write_file(path, "xor_random_seed=1\nrtl_odc_verbose=on\n");
  ASSERT_TRUE(cfg_load_ini_file(path.c_str(), &error)) << error;
  EXPECT_EQ(cfg_get_int_value("xor_random_seed", 0), 9);
  // Blanks around the key and the value are dropped. The query after it passes true as the
  // default, so a false answer can only come from the setting.
  ASSERT_TRUE(cfg_parse_setting(" rtl_odc_verbose = off ", &error)) << error;
  EXPECT_FALSE(cfg_is_on("rtl_odc_verbose", true));
  // Earlier files stay loaded under later ones.
  EXPECT_TRUE(cfg_is_on("rtl_verbose"));

  auto all = cfg_get_all_values();
  // Building the map keeps the first pair of any equal keys. A file's value listed ahead of the
  // command's would therefore fail the two checks below.
  std::map<std::string, std::string> m(all.begin(), all.end());
  EXPECT_EQ(m["xor_random_seed"], "9");
  EXPECT_EQ(m["rtl_odc_verbose"], "off");
}

TEST_F(SERVICES_TEST, IniMalformedLinesNameFileAndLine) {
  struct CASE {
    const char* text;
    const char* error;
  };
  // Line numbers count blank and comment lines too: in the fourth text the bad line is the fourth,
  // after a setting, an empty line and a comment. Blanks before '=' leave an empty key. Section
  // headers are not part of the format, so "[section]" is reported as a line without '='.
  const CASE cases[] = {
      {"rtl_verbose=on\njust_a_word\n", "bad.ini:2: expected key=value, found \"just_a_word\""},
      {"=on\n", "bad.ini:1: missing key before '='"},
      {"a=1\n\n# c\n  = 5\n", "bad.ini:4: missing key before '='"},
      {"rtl verbose=on\n", "bad.ini:1: invalid character ' ' in key \"rtl verbose\""},
      {"[section]\n", "bad.ini:1: expected key=value, found \"[section]\""},
      {"ok=1\r\nbad$key=2\r\n", "bad.ini:2: invalid character '$' in key \"bad$key\""},
  };
  for (const CASE& c : cases) {
    // Clears the settings before each text, so that the emptiness check at the end of the round
    // speaks of this text alone.
    cfg_reset();
    std::string error;
    EXPECT_FALSE(cfg_load_ini_text(c.text, "bad.ini", &error)) << c.text;
    EXPECT_EQ(error, c.error);
    // Nothing of a file with an error is applied, not even the lines before the error.
    EXPECT_TRUE(cfg_get_all_values().empty()) << c.text;
  }

  std::string error;
  EXPECT_FALSE(cfg_load_ini_file(temp_path("no_such_file.ini").c_str(), &error));
  // The message starts with the full path, which depends on the temporary directory, so only its
  // fixed part is looked for.
  EXPECT_NE(error.find("no_such_file.ini: cannot open ini file"), std::string::npos) << error;
  // A file the reader refuses as a whole: nothing of it is applied.
  const std::string big = temp_path("services_big.ini");
  // The file is four bytes over the limit: "a=1\n" and then 1048576 '#' characters. Those form one
  // comment line, so each line is well formed and size is the only ground for refusal. The good
  // first line would show up if anything were applied.
  write_file(big, "a=1\n" + std::string(static_cast<size_t>(CFG_MAX_INI_BYTES), '#'));
  const std::string bom = temp_path("services_bom.ini");
  // A hex escape takes in all hex digits that follow it. The key begins with 'r', which is none,
  // so the text is three mark bytes followed by the key.
  write_file(bom, "\xEF\xBB\xBFrtl_verbose=on\n");
  // /dev/zero never ends, so the reader has to stop by counting what it has read; waiting for the
  // end of the file would hang the test.
  const struct {
    std::string path, error;
  } refused[] = {
      {::testing::TempDir(), ": is a directory, not an ini file"},
      {big, "services_big.ini: longer than 1048576 bytes (1 MiB), the most an ini file may have"},
#ifndef _WIN32
      {"/dev/zero", "/dev/zero: longer than 1048576 bytes"},
#endif
      {bom, "services_bom.ini:1: the file starts with a UTF-8 byte-order mark"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(cfg_load_ini_file(c.path.c_str(), &error)) << c.path;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // There is no reset since the missing file was tried, so this one check covers that file and
  // every refused one.
  EXPECT_TRUE(cfg_get_all_values().empty());
  // The settings of a file come back with their lines, for checks of their keys.
  const std::string good = temp_path("services_lines.ini");
  // The setting lines are the second and the fourth. They come back with the key in lower case,
  // without blanks or '\r', and with numbers counted from 1 over all lines: 2 and 4.
  write_file(good, "# c\nRTL_Verbose = on\n\nxor_max_divs=5\r\n");
  std::vector<CFG_INI_LINE> lines;
  ASSERT_TRUE(cfg_load_ini_file(good.c_str(), &error, &lines)) << error;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].m_key + "=" + lines[0].m_value + "@" + std::to_string(lines[0].m_line), "rtl_verbose=on@2");
  EXPECT_EQ(lines[1].m_key + "=" + lines[1].m_value + "@" + std::to_string(lines[1].m_line), "xor_max_divs=5@4");
  // The good file was applied, so its settings must go before the last check can expect an empty
  // list.
  cfg_reset();
  EXPECT_FALSE(cfg_parse_setting("novalue", &error));
  // A single setting has no file or line, so the fixed words "ini setting" stand where a file's
  // error has its name and line number.
  EXPECT_EQ(error, "ini setting: expected key=value, found \"novalue\"");
  EXPECT_TRUE(cfg_get_all_values().empty());
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, MessagePlaceholders) {
  // format goes in with args; text and id_name are what comes out. The part after the last '/' can
  // name the message, and id_name is empty when the format carries no such name.
  struct CASE {
    const char* format;
    std::vector<MSG_ARG> args;
    const char* text;
    const char* id_name;
  };
  // A placeholder picks its argument by number, so the order can be swapped and an argument used
  // again: 255 under 5d, -4s and x gives "  255", "255 " and "ff". A '/' cuts off a name such as
  // IOPT_X, but "/ half" and "a/b" stay text. "%%" becomes one '%', and a '%' before a blank is
  // kept. The blank before "/IOPT_X" remains in the text.
  const CASE cases[] = {
      {"Inferred %1!d! library functions from design logic/IOPT_INFERENCING_SUMMARY", {3u},
       "Inferred 3 library functions from design logic", "IOPT_INFERENCING_SUMMARY"},
      {"Inferred lpm_counter library function (LPM_WIDTH=%2!d!) from the following logic: "
       "\"%1!s!\"/IOPT_LPM_COUNTER_INFERRED",
       {"top|cnt", 8u},
       "Inferred lpm_counter library function (LPM_WIDTH=8) from the following logic: \"top|cnt\"",
       "IOPT_LPM_COUNTER_INFERRED"},
      {"Logic \"%1!s!\" /IOPT_X", {"a"}, "Logic \"a\" ", "IOPT_X"},
      {"%2!s! before %1!s!", {"one", "two"}, "two before one", ""},
      {"%1!5d!|%1!-4s!|%1!x!", {255}, "  255|255 |ff", ""},
      {"%1!ld! %2!I64X! %3!.2f!", {-7, 0xABCull, 2.5}, "-7 ABC 2.50", ""},
      {"100%% of %1!u! / half", {10}, "100% of 10 / half", ""},
      {"50% done", {}, "50% done", ""},
      {"path a/b", {}, "path a/b", ""},
  };
  for (const CASE& c : cases) {
    MSG_I m;
    m.fill_args_vector(c.format, c.args);
    EXPECT_EQ(m.get_text(), c.text) << c.format;
    EXPECT_EQ(m.get_id_name(), c.id_name) << c.format;
  }

  MSG_W w;
  // The name comes from the format and the number from set_id. The two are separate, and the text
  // is the same whether or not a number was given.
  w.fill_args("Found clock multiplexer %1!s!/WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB", std::string("m1"));
  w.set_id(19017);
  EXPECT_EQ(w.get_text(), "Found clock multiplexer m1");
  EXPECT_EQ(w.get_id(), 19017u);
}

TEST_F(SERVICES_TEST, BadPlaceholdersAreInternalErrors) {
  struct CASE {
    const char* format;
    std::vector<MSG_ARG> args;
  };
  // The bad forms are an argument number past the list, number zero, a type that does not fit the
  // conversion, a missing '!', an empty conversion and an unknown one. A '%' followed by a digit
  // has to be a full placeholder, unlike the lone '%' of "50% done".
  const CASE cases[] = {
      {"%2!s!", {"only one"}}, {"%0!s!", {"x"}},      {"%1!d!", {"text"}},
      {"%1!s", {"x"}},         {"%1s", {"x"}},        {"%1!!", {"x"}},
      {"%1!q!", {1}},          {"%1!d!", {1.5}},
  };
  for (const CASE& c : cases) {
    MSG_E m;
    // Caught by hand and not with EXPECT_THROW, so that the facility of the error can be checked.
    // ADD_FAILURE is reached only when the call returns.
    try {
      m.fill_args_vector(c.format, c.args);
      ADD_FAILURE() << "no internal error for " << c.format;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
      EXPECT_EQ(e.facility(), "MSG") << c.format;
    }
  }
}

TEST_F(SERVICES_TEST, PostsWithSubMessagesLocationsAndNullMessages) {
  CDB_SGATE_NETLIST netlist("core");
  auto* gate = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
  // The netlist takes over the gate and frees it at the end of the test, so the gate is not
  // deleted here.
  netlist.add_node(gate, true);
  gate->set_instance_name("top|core|mux_a");

  auto* summary = new MSG_W;
  summary->fill_args("Clock multiplexers are found and protected/WOPT_OPT_PROTECT_A_CLOCK_MUX");
  summary->set_id(19016);
  auto* sub = new MSG_W;
  sub->fill_args("Found clock multiplexer %1!s!/WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB", "mux_a");
  sub->set_id(19017);
  sub->set_hierarchy_path("top|core");
  // The location is checked below as a unit, "core", which is the netlist's name, and a source,
  // which is the gate's path. The gate therefore gets its netlist and its instance name before
  // this call.
  cdb_add_msg_location(sub, gate);
  summary->add_msg(sub);
  // A null message takes the same calls as a real one but keeps no number and answers 0. Added to
  // the summary, it yields no record, so m_subs has size 1 although two messages were added.
  auto* null_sub = new MSG_W_NULL;
  null_sub->fill_args("never shown %1!s!", "x");
  null_sub->set_id(19017);
  EXPECT_TRUE(null_sub->is_null());
  EXPECT_EQ(null_sub->get_id(), 0u);
  summary->add_msg(null_sub);
  summary->post();
  // The checks below run after this delete, so the posted records must hold their own copies of
  // texts, numbers and locations.
  delete summary;  // owns and frees both sub-messages

  MSG_I_NULL nothing;
  nothing.post();
  MSG_E err;
  err.fill_args("Cannot place carry chain starting with node \"%1!s!\" due to invalid transitions/EOPT_X", "n7");
  err.set_id(19011);
  err.post();

  // Two top-level records remain, the summary and the error. The null message adds none, and the
  // sub-message sits inside its parent's record.
  ASSERT_EQ(msg_get_posted().size(), 2u);
  // A reference into the posted list, good only until msg_clear_posted() below.
  const MSG_RECORD& r = msg_get_posted()[0];
  EXPECT_EQ(r.m_type, MSG_POST_WARNING);
  ASSERT_EQ(r.m_subs.size(), 1u);
  EXPECT_EQ(r.m_subs[0].m_id, 19017u);
  EXPECT_EQ(r.m_subs[0].m_id_name, "WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB");
  ASSERT_EQ(r.m_subs[0].m_locations.size(), 1u);
  EXPECT_EQ(r.m_subs[0].m_locations[0].m_unit, "core");
  EXPECT_EQ(r.m_subs[0].m_locations[0].m_source, gate->get_string_hpath());
  EXPECT_EQ(msg_count_posted(MSG_POST_ERROR), 1u);
  // A sub-message is indented by four blanks, its hierarchy and location by eight. The symbolic
  // names do not appear in the log, and the null message leaves no line.
  EXPECT_EQ(msg_format_log(),
            "Warning (19016): Clock multiplexers are found and protected\n"
            "    Warning (19017): Found clock multiplexer mux_a\n"
            "        Hierarchy: top|core\n"
            "        Location: core: " + gate->get_string_hpath() + "\n"
            "Error (19011): Cannot place carry chain starting with node \"n7\" due to invalid transitions\n");
  msg_clear_posted();
  EXPECT_TRUE(msg_get_posted().empty());
}

TEST_F(SERVICES_TEST, RegistrarIndexAndPerInstanceDisables) {
  // IDs outside the library's range, which the loaded library registers for itself.
  const MSG_ID ids[] = {29000, 29008, 29012};
  // Runs parallel to ids: entry i is the kind under which ids[i] may be posted.
  const int types[] = {MSG_POST_INFO, MSG_POST_ERROR, MSG_POST_WARNING};
  {
    // The numbers are registered for as long as the registrar lives; after the block, 29008 is
    // unknown again.
    MSG_ID_REGISTRAR registrar(ids, types, 3);
    EXPECT_TRUE(msg_id_is_registered(29008));
    EXPECT_EQ(msg_registered_post_type(29012), MSG_POST_WARNING);
    // 29010 lies between registered numbers but is not one of them, so the answer is -1. The list
    // is looked up by entry and not as a range.
    EXPECT_EQ(msg_registered_post_type(29010), -1);
    // Posting a registered ID with another kind is a library fault.
    MSG_W wrong;
    // 29000 is registered as an info and this is a warning, so post() throws. It records nothing,
    // which is why just one record is there after the info that follows.
    wrong.fill_args("text");
    wrong.set_id(29000);
    EXPECT_THROW(wrong.post(), MSG_INTERNAL_ERROR_EXCEPTION);
    MSG_I right;
    right.fill_args("text");
    right.set_id(29000);
    right.post();
    EXPECT_EQ(msg_get_posted().size(), 1u);
  }
  EXPECT_FALSE(msg_id_is_registered(29008));

  MSG_INDEX* index = MSG_INDEX::get_default_index();
  EXPECT_EQ(index, MSG_INDEX::get_default_index());
  EXPECT_FALSE(index->is_suppressed(19001));
  // Suppression is a flag and not a count: set twice, it is gone after being cleared once.
  index->set_suppressed(19001);
  index->set_suppressed(19001);
  EXPECT_TRUE(index->is_suppressed(19001));
  EXPECT_FALSE(index->is_suppressed(19002));
  index->set_suppressed(19001, false);
  EXPECT_FALSE(index->is_suppressed(19001));

  // Disabling covers the named instance and what lies below it. "top|a|mux" is below, but "top|ab"
  // is not, although its text starts with "top|a": the match must end at a '|' or at the end of
  // the name. Another message number and a null name are unaffected.
  HUT_UTIL::disable_message_for_iname("top|a", 19017);
  HDB_INSTANCE_NAME below("top|a|mux"), sibling("top|ab"), same("top|a");
  EXPECT_TRUE(HUT_UTIL::is_message_disabled_for_iname(&same, 19017));
  EXPECT_TRUE(HUT_UTIL::is_message_disabled_for_iname(&below, 19017));
  EXPECT_FALSE(HUT_UTIL::is_message_disabled_for_iname(&sibling, 19017));
  EXPECT_FALSE(HUT_UTIL::is_message_disabled_for_iname(&below, 19016));
  EXPECT_FALSE(HUT_UTIL::is_message_disabled_for_iname(nullptr, 19017));

  // Any value other than the start value will do. msg_reset() has to bring back 0xFFFFFFFF and
  // drop the per-instance disables as well.
  MSG_POST::s_source_id = 3;
  msg_reset();
  EXPECT_FALSE(HUT_UTIL::is_message_disabled_for_iname(&same, 19017));
  EXPECT_EQ(MSG_POST::s_source_id, 0xFFFFFFFFu);
}

TEST_F(SERVICES_TEST, InternalErrorCarriesItsFields) {
  struct CASE {
    bool library;
    const char* facility;
  };
  for (CASE c : {CASE{true, "OPT"}, CASE{false, "CDB"}}) {
    // Declared outside the try block, because the handler compares it with the line in the
    // exception.
    int line = 0;
    try {
      // The number is that of the next line, so the assertions must stay directly below and share
      // one line. Putting anything between the two lines makes the check fail.
      line = __LINE__ + 1;
      if (c.library) OPT_ASSERT(1 + 1 == 3); else CDB_ASSERT(1 + 1 == 3);
      ADD_FAILURE() << "the assertion returned";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
      EXPECT_EQ(e.condition(), "1 + 1 == 3");
      EXPECT_EQ(e.facility(), c.facility);
      // The macros pass on the name of the source file, so renaming it changes this expected
      // value.
      EXPECT_EQ(e.file(), "test_services");
      EXPECT_EQ(e.line(), line);
      EXPECT_NE(std::string(e.what()).find("1 + 1 == 3"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("File: test_services, Line: "), std::string::npos);
    }
  }
  EXPECT_THROW(MSG_INTERNAL_ERROR::report("m_fam_info", "OPT", "opt_op_mux", 12),
               MSG_INTERNAL_ERROR_EXCEPTION);
}

// The file argument is reported as a component name: no directory, no extension.
TEST(InternalError, FileIsReducedToTheComponentName) {
  struct CASE {
    const char* file;
    const char* component;
  };
  // The component runs from after the last '/' or '\\' up to the extension. The dot in
  // "/build.d/x/opt_root" belongs to a directory and must not cut the name. Empty and null names
  // both give an empty component.
  for (CASE c : {CASE{"/abs/synth/opt/opt_op_add_chain.cpp", "opt_op_add_chain"},
                 CASE{"../host/map_lut.cpp", "map_lut"}, CASE{"h/cdb_sgate_sys.h", "cdb_sgate_sys"},
                 CASE{"C:\\src\\host\\bdd_sgate.cpp", "bdd_sgate"}, CASE{"opt_bdd", "opt_bdd"},
                 CASE{"/build.d/x/opt_root", "opt_root"}, CASE{"", ""}, CASE{nullptr, ""}}) {
    try {
      MSG_INTERNAL_ERROR::report("cond", "OPT", c.file, 7);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
      EXPECT_EQ(e.file(), c.component) << (c.file ? c.file : "null");
      // The whole text is fixed. With "../host/map_lut.cpp" it reads "Internal Error: Sub-system:
      // OPT, File: map_lut, Line: 7", then a newline and the condition.
      EXPECT_EQ(std::string(e.what()),
                std::string("Internal Error: Sub-system: OPT, File: ") + c.component + ", Line: 7\ncond");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Debug channel and profiling
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, DebugLinesFilteredByLevelIntoTheLog) {
  EXPECT_EQ(msg_local_debug("OPT", 0, "no log open"), 0);
  const std::string path = temp_path("services_debug.log");
  ASSERT_TRUE(gen_debug_open(path.c_str()));
  // A line passes when its level is at or below this threshold, so 2 passes and 3 does not.
  gen_debug_set_level(2);
  EXPECT_TRUE(gen_debug_enabled(2));
  EXPECT_FALSE(gen_debug_enabled(3));
  // The result is the number of characters written, with the newline that was added. A line that
  // is filtered out, or sent with no log open, gives 0.
  EXPECT_EQ(msg_local_debug("OPT", 2, "UID %s smells like triple add.  Replacing it", "17"),
            static_cast<int>(std::string("UID 17 smells like triple add.  Replacing it\n").size()));
  EXPECT_EQ(msg_local_debug("OPT", 3, "level %d is above the threshold", 3), 0);
  // This text already ends in a newline, and no second one is added, as the file comparison below
  // shows.
  msg_local_debug("OPT", 1, "  Replaced as 7 input PLM cell\n");
  // Long enough to show that a formatted line is not cut to some short fixed length.
  const std::string long_text(2000, 'x');
  msg_local_debug("OPT", 2, "%s", long_text.c_str());
  gen_debug_set_level(3);
  msg_local_debug("OPT", 3, "now level %d passes", 3);
  gen_debug_close();
  EXPECT_FALSE(gen_debug_is_open());
  EXPECT_EQ(msg_local_debug("OPT", 0, "closed"), 0);
  EXPECT_EQ(read_file(path), "UID 17 smells like triple add.  Replacing it\n"
                             "  Replaced as 7 input PLM cell\n" +
                                 long_text + "\nnow level 3 passes\n");
  EXPECT_FALSE(gen_debug_open((temp_path("no_such_dir") + "/x/debug.log").c_str()));
  // A log that cannot be opened is told by the return value alone and does not count as a write
  // error.
  EXPECT_EQ(gen_debug_write_error(), 0);
#ifndef _WIN32
  // Lines that do not reach the log are noted (first error kept past the close), and a new log
  // starts clean.
  ASSERT_TRUE(gen_debug_open("/dev/full"));
  msg_local_debug("OPT", 0, "lost");
  gen_debug_close();
  // /dev/full opens normally but answers every write with ENOSPC. Buffered text may meet that only
  // when the close flushes it, so the error is asked for after the close.
  EXPECT_EQ(gen_debug_write_error(), ENOSPC);
#endif
  ASSERT_TRUE(gen_debug_open(path.c_str()));
  msg_local_debug("OPT", 0, "kept");
  gen_debug_close();
  EXPECT_EQ(gen_debug_write_error(), 0);
}

TEST_F(SERVICES_TEST, ProfilerRecordsCallsPerScope) {
  {
    GEN_PROFILER rtl("OPT", "RTL");
    // Three rounds with two scopes each give the six calls expected below.
    for (int i = 0; i < 3; ++i) {
      GEN_PROFILER step("OPT", "rtl_operator_work_over_adders");
      GEN_PROFILER again("OPT", "rtl_operator_work_over_adders");  // nested: counted, not timed twice
    }
    WTL_PROFILER wtl("OPT", "opt_fsyn_resyn", -1, true);
    // A bin is opened and closed by name and not by a C++ scope. Opening it again does not nest:
    // one close ends it, and a further close is an internal error.
    GEN_PROFILE_BINS::open_with_tag("OPT", "go_parallel", 0x7fffffff, "SGN - OPT Parallel");
    EXPECT_TRUE(GEN_PROFILE_BINS::is_open("go_parallel"));
    GEN_PROFILE_BINS::open("OPT", "go_parallel");  // reopened: counted again, timed once
    GEN_PROFILE_BINS::close("go_parallel");
    EXPECT_FALSE(GEN_PROFILE_BINS::is_open("go_parallel"));
    EXPECT_THROW(GEN_PROFILE_BINS::close("go_parallel"), MSG_INTERNAL_ERROR_EXCEPTION);
  }
  // Looked up after the block, when the scopes have ended and their times are in the records.
  const GEN_PROFILE_RECORD* adders = gen_profile_find("OPT", "rtl_operator_work_over_adders");
  ASSERT_NE(adders, nullptr);
  EXPECT_EQ(adders->m_calls, 6u);
  const GEN_PROFILE_RECORD* rtl = gen_profile_find("OPT", "RTL");
  ASSERT_NE(rtl, nullptr);
  EXPECT_EQ(rtl->m_calls, 1u);
  // The RTL scope encloses all the adder scopes. This order would be at risk if the nested scope
  // of the same name added its time a second time.
  EXPECT_GE(rtl->m_seconds, adders->m_seconds);
  const GEN_PROFILE_RECORD* bins = gen_profile_find("OPT", "go_parallel");
  ASSERT_NE(bins, nullptr);
  EXPECT_EQ(bins->m_tag, "SGN - OPT Parallel");
  EXPECT_EQ(bins->m_calls, 2u);
  // A copy is needed, because bins points to the live record and the scope below adds to it.
  const double bin_seconds = bins->m_seconds;
  {
    // After the reopening the bin's record is free again: a scope of the same name times itself.
    GEN_PROFILER scope("OPT", "go_parallel");
  }
  EXPECT_GT(bins->m_seconds, bin_seconds);
  EXPECT_NE(gen_profile_find("OPT", "opt_fsyn_resyn"), nullptr);
  // Group and name together make the key: "RTL" exists under "OPT" only.
  EXPECT_EQ(gen_profile_find("CDB", "RTL"), nullptr);

  auto records = gen_profile_records();
  // The four are RTL, rtl_operator_work_over_adders, opt_fsyn_resyn and go_parallel. RTL comes
  // first because capital letters sort before small ones.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].m_name, "RTL");  // sorted by group, then name

  // A reset while a scope runs leaves that scope able to finish and record afresh.
  {
    GEN_PROFILER open_scope("OPT", "Son of mux lut");
    GEN_PROFILE_BINS::open("OPT", "opt_parallel_partition");
    gen_profile_reset();
    EXPECT_FALSE(GEN_PROFILE_BINS::is_open("opt_parallel_partition"));
  }
  ASSERT_EQ(gen_profile_records().size(), 1u);
  // A call is counted when a scope opens, and the reset wiped that count. The scope's end
  // therefore leaves a record with no calls. The open bin was dropped, so it adds no record.
  EXPECT_EQ(gen_profile_records()[0].m_calls, 0u);
  { GEN_PROFILER again("OPT", "opt_parallel_partition"); }
  // The dropped bin must not leave its name marked as running; a new scope under that name counts
  // as the first call.
  EXPECT_EQ(gen_profile_find("OPT", "opt_parallel_partition")->m_calls, 1u);
}

// ---------------------------------------------------------------------------------------------
// Tracked memory
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, TrackedMemoryWrappers) {
  EXPECT_FALSE(mem_tag_is_registered("TSTMEM"));
  {
    // The tag is registered for the lifetime of this object. New tags go to the end of the list,
    // so the last entry is this one.
    MEM_INITIALIZER tag("TSTMEM");
    EXPECT_TRUE(mem_tag_is_registered("TSTMEM"));
    EXPECT_EQ(mem_registered_tags().back(), "TSTMEM");
  }
  EXPECT_FALSE(mem_tag_is_registered("TSTMEM"));

  // Growing to 1000 elements makes the vector move to larger blocks several times, so both
  // allocation and release go through the allocator.
  std::vector<int, MEM_STL_ALLOCATOR<int>> v;
  for (int i = 0; i < 1000; ++i) v.push_back(i);
  EXPECT_EQ(v[999], 999);
  // The map allocates its own node type and not the pair named here, so this also checks that the
  // allocator can be rebound to another type.
  std::map<int, std::string, std::less<int>, MEM_STL_ALLOCATOR<std::pair<const int, std::string>>> m;
  m[2] = "two";
  EXPECT_EQ(m.at(2), "two");

  static MEM_SITE_RECORD site{"OPT", __FILE__, __LINE__};
  // The allocation is counted in the site record passed in, which leaves m_allocations at 1. The
  // object is given back through mem_delete_object, the counterpart of this call.
  auto* s = mem_new_object<std::string>(&site, "tracked");
  EXPECT_EQ(*s, "tracked");
  EXPECT_EQ(site.m_allocations, 1u);
  mem_delete_object(s);
  // Memory of the wrapper is ordinary: a node made through it is destroyed by the netlist.
  auto* comb = MEM_NEW(CDB_SGATE_COMB, nullptr, CDB_COMB_OR);
  {
    // The inner block ends the netlist's life here, and with it the node's, so the release happens
    // within the test.
    CDB_SGATE_NETLIST netlist;
    netlist.add_node(comb, true);
  }
  EXPECT_EQ(MEM_MANAGER::get_default_segment(), 0);
}

// ---------------------------------------------------------------------------------------------
// Compiler facade and project options
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, FacadeDefaultsAndQueries) {
  CMP_FACADE_STANDIN facade(48, "my_design");
  // Queries go through the const base reference and changes through the derived object. An answer
  // from f thus shows that the change reached the interface that the optimiser reads.
  const CMP_FACADE& f = facade;
  EXPECT_EQ(f.get_device_family(), 48u);
  EXPECT_EQ(f.get_second_family(), 48u);
  EXPECT_STREQ(f.get_design_name(), "my_design");
  ASSERT_NE(f.get_action_point(), nullptr);
  HDB_SECTION* section = HDB_SECTION::find_section(f.get_action_point()->get_sections(), HDB_DEFAULT_SECTION);
  ASSERT_NE(section, nullptr);
  // The default section exists from the start but holds no options, and an option that is not set
  // is null.
  EXPECT_EQ(HDB_ENUM_OPTION::get_enum_option(section, HDB_OPTION_SYNTHESIS_EFFORT), nullptr);
  ASSERT_NE(f.get_capability_instance(), nullptr);
  EXPECT_EQ(f.get_capability_instance()->get_rooted_at()->get_string(), "my_design");
  EXPECT_EQ(HDB_BOOL_OPTION::get_bool_option(f.get_capability_instance(), 307), nullptr);

  // The flag is added to the existing ones. The result is exactly 0x400000, so no flag was set
  // before.
  facade.set_compiler_flags(f.get_compiler_flags() | CMP_FLAG_FORCE_TRUE_WYS_FLOW);
  EXPECT_EQ(f.get_compiler_flags(), 0x400000u);

  facade.set_int_for_instance_name("top|sub", 35);
  HDB_INSTANCE_NAME sub("top|sub"), other("top|other");
  EXPECT_EQ(f.get_int_for_instance_name(&sub), 35);
  EXPECT_EQ(f.get_int_for_instance_name(&other), 0);
  // The cast picks the overload for instance names, as a bare nullptr names no type. Null gives 0,
  // just like an unknown name.
  EXPECT_EQ(f.get_int_for_instance_name(static_cast<const HDB_INSTANCE_NAME*>(nullptr)), 0);

  // Until it is set on its own, the second family follows the first: 51 here. Once set to 31 it
  // stands by itself, and RTL_FAMILY_INFO takes it from the facade.
  facade.set_device_family(51);
  EXPECT_EQ(f.get_second_family(), 51u);
  facade.set_second_family(31);
  EXPECT_EQ(f.get_second_family(), 31u);
  EXPECT_EQ(RTL_FAMILY_INFO(&facade).get_second_family(), 31u);

  facade.get_action_point()->remove_section(HDB_DEFAULT_SECTION);
  EXPECT_EQ(f.get_action_point()->find_section(HDB_DEFAULT_SECTION), nullptr);
  facade.remove_capability_instance();
  EXPECT_EQ(f.get_capability_instance(), nullptr);

  WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
  EXPECT_EQ(WCU_FACADE_UTIL::get_instance()->get_facade(), &facade);
  {
    // A facade that is not the current one comes and goes here. Its end must leave the current
    // pointer as it is.
    CMP_FACADE_STANDIN temporary;
  }
  EXPECT_EQ(WCU_FACADE_UTIL::get_instance()->get_facade(), &facade);
  // The helper only points to the facade, a local object that ends with this test, so the pointer
  // is cleared first.
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
}

TEST_F(SERVICES_TEST, ProjectOptionsFromSettings) {
  struct CASE {
    const char* setting;
    const char* error;  // null when the setting is good
  };
  // There are two forms, number=value and number@instance=value, and an option takes just one of
  // them. Here 406 and 343 need an instance and 496 refuses one. With an instance, the value
  // starts after the last '=', so "406@top|a=b=on" sets "top|a=b" to on.
  const CASE cases[] = {
      {"496=86", nullptr},
      {"307=on", nullptr},
      {"335=true", nullptr},
      {"494=5", nullptr},
      {"307=sometimes", "project option 307: expected on or off, found \"sometimes\""},
      {"496=fast", "project option 496: expected an integer, found \"fast\""},
      {"999=1", "project option 999: unknown option number"},
      {"496", "project option: expected number=value, found \"496\""},
      {"x=1", "project option: expected number=value, found \"x=1\""},
      {"406@top|r=off", nullptr},
      {"406@top|a=b=on", nullptr},
      {"406=off", "project option 406: an option of instance names (number@instance=value)"},
      {"496@top=33", "project option 496: not an option of instance names"},
      {"406@=off", "project option 406: empty instance name"},
      {"406@top|bad=maybe", "project option 406: expected on or off, found \"maybe\""},
      {"406@top", "project option: expected number@instance=value, found \"406@top\""},
      {"343@top|r=61", nullptr},
      {"343=61", "project option 343: an option of instance names (number@instance=value)"},
      {"343@top|q=low", "project option 343: expected an integer, found \"low\""},
  };
  // One facade takes all the settings in turn, so the good ones can be read back after the loop.
  // The bad values for 307 and 496 come after good ones and must leave those unchanged.
  CMP_FACADE_STANDIN facade(8);
  for (const CASE& c : cases) {
    std::string error;
    bool ok = facade.parse_project_option(c.setting, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.setting;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.setting;
    }
  }
  // The options live in different places: 496 and 335 in section 12, 307 at the capability
  // instance and 494 at the action point itself.
  HDB_SECTION* s12 = facade.get_action_point()->find_section(12);
  const HDB_ENUM_OPTION* effort = HDB_ENUM_OPTION::get_enum_option(s12, 496);
  ASSERT_NE(effort, nullptr);
  EXPECT_EQ(effort->get_value(), OPTION_ENUM_VALUE_FAST);
  // A typed query for the wrong type finds nothing.
  EXPECT_EQ(HDB_BOOL_OPTION::get_bool_option(s12, 496), nullptr);
  const HDB_BOOL_OPTION* remove_adds = HDB_BOOL_OPTION::get_bool_option(s12, 335);
  ASSERT_NE(remove_adds, nullptr);
  EXPECT_TRUE(remove_adds->get_value());
  const HDB_BOOL_OPTION* force = HDB_BOOL_OPTION::get_bool_option(facade.get_capability_instance(), 307);
  ASSERT_NE(force, nullptr);
  EXPECT_TRUE(force->get_value());
  const HDB_INT_OPTION* min_regs = HDB_INT_OPTION::get_int_option(facade.get_action_point(), 494);
  ASSERT_NE(min_regs, nullptr);
  EXPECT_EQ(min_regs->get_value(), 5);

  // Options of instance names are found through the process's current facade, by the name.
  const HDB_INSTANCE_NAME r("top|r"), a_b("top|a=b"), other("top|other");
  // An instance name does not know its facade. The lookup goes through the current one, so before
  // that is set even an existing option is not found.
  EXPECT_EQ(HDB_BOOL_OPTION::get_bool_option(&r, 406), nullptr) << "no current facade";
  WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
  const HDB_BOOL_OPTION* veto = HDB_BOOL_OPTION::get_bool_option(&r, 406);
  ASSERT_NE(veto, nullptr);
  EXPECT_FALSE(veto->get_value());
  // Found only if the setting was split at its last '='.
  ASSERT_NE(HDB_BOOL_OPTION::get_bool_option(&a_b, 406), nullptr);
  EXPECT_TRUE(HDB_BOOL_OPTION::get_bool_option(&a_b, 406)->get_value());
  EXPECT_EQ(HDB_BOOL_OPTION::get_bool_option(&other, 406), nullptr);
  EXPECT_EQ(HDB_BOOL_OPTION::get_bool_option(static_cast<const HDB_INSTANCE_NAME*>(nullptr), 406), nullptr);
  EXPECT_EQ(facade.get_instance_options("top|bad"), nullptr) << "a bad value leaves nothing behind";
  // The power-up level, an enumerated option of instance names.
  const HDB_ENUM_OPTION* level = HDB_ENUM_OPTION::get_enum_option(&r, HDB_OPTION_POWER_UP_LEVEL);
  // The enumerated value was given as the number 61 and reads back as OPTION_ENUM_VALUE_HIGH.
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->get_value(), OPTION_ENUM_VALUE_HIGH);
  EXPECT_EQ(HDB_ENUM_OPTION::get_enum_option(&r, 406), nullptr) << "406 is no enumerated option";
  EXPECT_EQ(HDB_ENUM_OPTION::get_enum_option(&other, HDB_OPTION_POWER_UP_LEVEL), nullptr);
  // From here on the lookup must fail again. This also keeps the helper from pointing to a facade
  // that is about to go.
  WCU_FACADE_UTIL::get_instance()->set_facade(nullptr);
  EXPECT_EQ(HDB_ENUM_OPTION::get_enum_option(&r, HDB_OPTION_POWER_UP_LEVEL), nullptr) << "no current facade";

  // Setting an option again replaces it; an option of a missing section recreates the section.
  facade.get_action_point()->remove_section(12);
  std::string error;
  // s12 and the options taken from it belonged to the removed section, so the section is looked up
  // anew below and the old pointers are not used again.
  ASSERT_TRUE(facade.set_project_option(496, "33", &error)) << error;
  EXPECT_EQ(HDB_ENUM_OPTION::get_enum_option(facade.get_action_point()->find_section(12), 496)->get_value(),
            OPTION_ENUM_VALUE_NORMAL);
  facade.remove_capability_instance();
  // A missing section is made again, but a missing capability instance is not: the setting fails
  // and says so.
  EXPECT_FALSE(facade.set_project_option(307, "on", &error));
  EXPECT_EQ(error, "project option 307: the facade has no place for it");
}

// ---------------------------------------------------------------------------------------------
// Family table
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, FamilyTableShape) {
  const auto& table = rtl_family_table();
  // Every family code the optimiser compares with has a row.
  for (DEV_FAMILY_ENUM code : {2u, 4u, 5u, 6u, 8u, 14u, 15u, 27u, 28u, 30u, 31u, 32u, 41u, 42u, 44u,
                               45u, 48u, 50u, 51u, 56u, 58u}) {
    const RTL_FAMILY_TRAITS* t = rtl_find_family(code);
    ASSERT_NE(t, nullptr) << code;
    // The lookup by text takes the name or the number in decimal. Comparing pointers shows that
    // both lead to the same row and not to a copy.
    EXPECT_EQ(rtl_find_family_by_name(t->m_name), t);
    EXPECT_EQ(rtl_find_family_by_name(std::to_string(code).c_str()), t);
  }
  for (size_t i = 0; i < table.size(); ++i) {
    const RTL_FAMILY_TRAITS& t = table[i];
    if (i) {
      // Strictly rising codes keep the table sorted and rule out two rows for one family.
      EXPECT_LT(table[i - 1].m_family, t.m_family);
    }
    EXPECT_EQ(std::string(t.m_name), "family_" + std::to_string(t.m_family));
    EXPECT_TRUE(t.m_lut_size == 4 || t.m_lut_size == 5 || t.m_lut_size == 6) << t.m_name;
    // A family has at most one kind of DSP pipeline-register site.
    EXPECT_FALSE(t.m_mac_multiplier_pipeline_registers && t.m_mac_level_one_oper_pipeline_registers)
        << t.m_name;
    // Pellmar carry goes with pellmar cells and six-input LUTs; the register-cell flag needs a
    // family whose register cells are separate.
    EXPECT_EQ(t.m_carry == RTL_CARRY_PLM, t.m_cells == RTL_CELLS_PLM) << t.m_name;
    if (t.m_carry == RTL_CARRY_PLM) {
      EXPECT_EQ(t.m_lut_size, 6) << t.m_name;
    }
    // This rule holds in one direction only, unlike the comparisons with EXPECT_EQ, which need
    // both sides to be true together or false together.
    if (t.m_use_lcell_ff) {
      EXPECT_NE(t.m_cells, RTL_CELLS_LCELL) << t.m_name;
    }
    // Only DSP-inference families use the DSP WYSIWYG flow; only they are 48, 8 and 41.
    EXPECT_EQ(t.m_dsp_wysiwyg_flow, t.m_family == 48 || t.m_family == 8 || t.m_family == 41) << t.m_name;
    if (t.m_dsp_wysiwyg_flow) {
      EXPECT_TRUE(t.m_dsp_inference) << t.m_name;
    }
    EXPECT_FALSE(t.m_pterm_script && t.m_faster_script) << t.m_name;
  }
  EXPECT_EQ(rtl_find_family(7), nullptr);
  EXPECT_EQ(rtl_find_family_by_name("family_7"), nullptr);
  EXPECT_EQ(rtl_find_family_by_name(""), nullptr);
  EXPECT_EQ(rtl_find_family_by_name(nullptr), nullptr);
  // The number is too large for a family code. It must not wrap round to the code of some row.
  EXPECT_EQ(rtl_find_family_by_name("99999999999999"), nullptr);
}

TEST_F(SERVICES_TEST, FamilyRecordsFromTheFacade) {
  struct CASE {
    DEV_FAMILY_ENUM family;
    bool plm;
    bool zorvane;
    bool two_bit;
    bool pterm;
    bool ternary;
    bool new28;
    unsigned lut;
  };
  // The columns do not simply follow one another. Family 51 has pellmar carry but no ternary adds,
  // 44 has zorvane carry with six-input LUTs, and 14 has six inputs but none of the three carry
  // kinds.
  const CASE cases[] = {
      {48, true, false, false, false, true, true, 6},    {8, true, false, false, false, true, true, 6},
      {41, true, false, false, false, true, true, 6},    {51, true, false, false, false, false, false, 6},
      {6, false, true, false, false, false, false, 4},   {5, false, false, true, false, false, false, 4},
      {14, false, false, false, false, false, false, 6}, {27, false, false, false, true, false, false, 4},
      {44, false, true, false, false, false, false, 6},
  };
  for (const CASE& c : cases) {
    CMP_FACADE_STANDIN facade(c.family);
    RTL_FAMILY_INFO info(&facade);
    EXPECT_EQ(info.m_family, c.family);
    EXPECT_TRUE(info.is_known_family());
    EXPECT_EQ(info.use_plm_carry(), c.plm) << c.family;
    EXPECT_EQ(info.use_zorvane_carry(), c.zorvane) << c.family;
    EXPECT_EQ(info.use_two_bit_carry(), c.two_bit) << c.family;
    EXPECT_EQ(info.use_pterm_script(), c.pterm) << c.family;
    EXPECT_EQ(info.has_ternary_adds(), c.ternary) << c.family;
    // The same trait can be asked for in two ways, and both have to agree for each family.
    EXPECT_EQ(DEV_FAMILY_MANAGER::test_trait_of(c.family, DEV_TRAIT_TERNARY_ADDS), c.ternary) << c.family;
    EXPECT_EQ(info.is_28nm_or_newer(), c.new28) << c.family;
    EXPECT_EQ(info.get_lut_size(), c.lut) << c.family;
  }
  EXPECT_FALSE(DEV_FAMILY_MANAGER::test_trait_of(48, 125));

  // Family 7 has no row. The record keeps the code, answers no to the features and falls back to a
  // LUT size of 6, so callers need no special case.
  CMP_FACADE_STANDIN unknown(7);
  RTL_FAMILY_INFO none(&unknown);
  EXPECT_FALSE(none.is_known_family());
  EXPECT_EQ(none.m_family, 7u);
  EXPECT_FALSE(none.use_plm_carry() || none.use_zorvane_carry() || none.mac_inference_allowed());
  EXPECT_EQ(none.get_lut_size(), 6u);
  // A null facade is accepted and gives family 0.
  EXPECT_EQ(RTL_FAMILY_INFO(nullptr).m_family, 0u);
}

TEST_F(SERVICES_TEST, RegistersTheFamilyCanTake) {
  // Family 48 cells have no preset and no clock-enable restriction; family 27 registers have no
  // synchronous load or clear; family 2 takes presets.
  struct CASE {
    unsigned input;
    bool tie_vcc;  // else driven by a pin
    DEV_FAMILY_ENUM family;
    bool ok;
  };
  // Each row uses one control input. A preset tied high is as unusable on family 48 as a driven
  // one, while an enable tied high is no demand at all and is fine on 27.
  const CASE cases[] = {
      {CDB_DFF_PRESET, false, 48, false}, {CDB_DFF_PRESET, false, 2, true},
      {CDB_DFF_ENA, true, 27, true},      {CDB_DFF_ENA, false, 48, true},
      {CDB_DFF_SCLR, false, 27, false},   {CDB_DFF_SCLR, false, 48, true},
      {CDB_DFF_SLOAD, false, 2, false},   {CDB_DFF_ALOAD, false, 8, false},
      {CDB_DFF_ALOAD, false, 48, true},   {CDB_DFF_PRESET, true, 48, false},
  };
  for (const CASE& c : cases) {
    CDB_SGATE_NETLIST netlist;
    auto* pin = new CDB_SGATE_IO("p", CDB_IO_INPUT);
    netlist.add_node(pin, true);
    auto* reg = new CDB_SGATE_DFF("r");
    netlist.add_node(reg, true);
    // The other control inputs are put at rest: the enable at 1, the rest at 0. The answer then
    // depends only on the input under test, which is connected again below.
    for (unsigned i = 0; i < CDB_DFF_NUM_INPUTS; ++i)
      if (i != CDB_DFF_D && i != CDB_DFF_CLK) reg->get_input_term(i)->set_constant(i == CDB_DFF_ENA);
    CDB_SGATE_ITERM* t = reg->get_input_term(c.input);
    if (c.tie_vcc)
      t->set_vcc();
    else
      pin->get_single_oterm()->insert_fanout(t);
    RTL_FAMILY_INFO info(c.family);
    EXPECT_EQ(info.dff_ok_for_family(reg), c.ok) << "input " << c.input << " family " << c.family;
  }
  RTL_FAMILY_INFO info(48);
  // Null and a node that is no register give false and do not raise an error.
  EXPECT_FALSE(info.dff_ok_for_family(nullptr));
  CDB_SGATE_COMB comb(nullptr, CDB_COMB_AND);
  EXPECT_FALSE(info.dff_ok_for_family(&comb));
}

TEST_F(SERVICES_TEST, FamilyCellFactories) {
  struct CASE {
    DEV_FAMILY_ENUM family;
    // The kind for carry cells is kept apart from comb_kind because the two can differ, as they do
    // for family 44.
    unsigned lc_kind;  // the logic cell the carry builders fill
    unsigned comb_kind;
    unsigned ff_kind;
  };
  // Family 44 has q6 comb cells and a one-bit carry, whose cells are four-input logic cells.
  const CASE cases[] = {
      {48, RTL_WYS_PLM_COMB, RTL_WYS_PLM_COMB, RTL_WYS_PLM_FF},
      {44, RTL_WYS_LCELL, RTL_WYS_Q6_COMB, RTL_WYS_Q6_FF},
      {14, RTL_WYS_Q6_COMB, RTL_WYS_Q6_COMB, RTL_WYS_Q6_FF},
      {6, RTL_WYS_LCELL, RTL_WYS_LCELL, RTL_WYS_LCELL},
  };
  for (const CASE& c : cases) {
    RTL_FAMILY_INFO info(c.family);
    CDB_SGATE_NETLIST netlist;
    // The three factories are called with no name, a plain string and an instance name, so each
    // way of naming a cell is used once.
    CDB_SGATE_WYSIWYG* lc = info.make_family_wys_lc(nullptr);
    CDB_SGATE_WYSIWYG* comb = info.make_family_wys_lc_comb("named");
    HDB_INSTANCE_NAME iname("top|r1");
    CDB_SGATE_WYSIWYG* ff = info.make_family_wys_lc_ff(&iname);
    EXPECT_EQ(lc->get_wysiwyg_type(), c.lc_kind) << c.family;
    EXPECT_EQ(comb->get_wysiwyg_type(), c.comb_kind) << c.family;
    EXPECT_EQ(ff->get_wysiwyg_type(), c.ff_kind) << c.family;
    // A new cell belongs to no netlist and has no inputs. Until it is added below, the test is its
    // owner.
    EXPECT_EQ(lc->get_netlist(), nullptr);
    EXPECT_EQ(lc->get_input_count(), 0u);
    EXPECT_EQ(comb->get_name(), "named");
    ASSERT_NE(ff->get_instance_name(), nullptr);
    EXPECT_EQ(ff->get_instance_name()->get_string(), "top|r1");
    EXPECT_FALSE(lc->mode_is_set(RTL_WYS_MODE_ARITHMETIC));
    info.flag_as_arith(lc);
    EXPECT_TRUE(lc->mode_is_set(RTL_WYS_MODE_ARITHMETIC));
    if (c.ff_kind == RTL_WYS_LCELL) {
      // An LCELL made as a register cell answers as one from the start.
      EXPECT_NE(ff->get_oterm_by_type(DB_OPORT_REGOUT), nullptr);
      EXPECT_TRUE(ff->is_lcell_ff());
    }
    // Adding the cells hands them to the netlist, which frees them at the end of the round.
    netlist.add_node(lc, true);
    netlist.add_node(comb, true);
    netlist.add_node(ff, true);
    EXPECT_EQ(netlist.get_node_count(), 3u);
  }
  // This cell never joins a netlist, so the pointer has to free it.
  std::unique_ptr<CDB_SGATE_WYSIWYG> cell(RTL_FAMILY_INFO::make_lc_comb_for_family(8));
  EXPECT_EQ(cell->get_wysiwyg_type(), RTL_WYS_PLM_COMB);
  EXPECT_THROW(RTL_FAMILY_INFO(8).flag_as_arith(nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
}

// ---------------------------------------------------------------------------------------------
// Shared random generator
// ---------------------------------------------------------------------------------------------

TEST_F(SERVICES_TEST, RandomBytesRepeatPerSeed) {
  auto draw = [](const char* seed) {
    // The first draw sets the seed and returns a byte in one call. The braces make that byte the
    // only element; with parentheses it would be taken as the vector's size. The 200 draws after
    // it carry on the same sequence.
    std::vector<int> v{sutil_rand_byte(true, seed)};
    for (int i = 0; i < 200; ++i) v.push_back(sutil_rand_byte());
    return v;
  };
  std::vector<int> a = draw("silly small cone op");
  std::vector<int> b = draw("silly small cone op");
  // This seed differs from the others in its last letter only, so that letter has to affect the
  // sequence.
  std::vector<int> c = draw("silly small cone oq");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  int histogram[256] = {};
  for (int x : a) {
    // The range is asserted and not just expected, because the value becomes an index into
    // histogram on the next lines.
    ASSERT_GE(x, 0);
    ASSERT_LE(x, 255);
    ++histogram[x];
  }
  int distinct = 0;
  // Of 201 even draws from 256 values, about 139 would be distinct, so the limit of 100 leaves
  // room. The seed is fixed, so the count is the same on every run.
  for (int h : histogram) distinct += h > 0;
  EXPECT_GT(distinct, 100);  // 201 draws spread over the byte range

  // Reseeding takes no byte from the sequence: the next draw is the first one, a[0].
  sutil_rand_reseed("silly small cone op");
  EXPECT_EQ(sutil_rand_byte(), a[0]);
  // A null seed and an empty one start the same sequence.
  EXPECT_EQ(draw(nullptr), draw(""));
  sutil_rand_reset();
  int first = sutil_rand_byte();
  // Moves the generator on by one more byte, so that only a real return to the start can give
  // first again.
  sutil_rand_byte();
  sutil_rand_reset();
  EXPECT_EQ(sutil_rand_byte(), first);
}

}  // namespace

TEST(GenString, CaseInsensitiveCompare) {
  // Only the sign of the result is promised. Null equals an empty text, and a prefix sorts before
  // the longer text. "a[" and "A{" must differ: '[' (91) and '{' (123) are 32 apart, like a letter
  // and its capital, but are not letters. "Z" comes after "a" only when case is folded.
  struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"ON", "on", 0},   {"On", "oN", 0},  {"", "", 0},      {nullptr, "", 0}, {"on", "off", 1},
               {"OFF", "on", -1}, {"on", "ON2", -1}, {"abc", "ab", 1}, {"a[", "A{", -1}, {"Z", "a", 1}};
  for (const auto& c : cases) {
    const int r = gen_stricmp(c.a, c.b);
    // Brings any positive or negative result down to 1 or -1; for a result of -32 this is 0 - 1 =
    // -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(null)") << " / " << c.b;
  }
}
