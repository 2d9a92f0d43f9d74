// The library's messages, debug print, greeting and load-time initialisation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat_proc.h"
#include "gw_debug_capture.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "gen_debug.h"
#include "mem_tracked.h"
#include "msg_service.h"
#include "opt_msgs.h"

namespace {

using DEBUG_CAPTURE = GW_DEBUG_CAPTURE;

// Message and configuration state is shared by the whole process, so each test starts and ends
// with both reset. Several tests count posted messages from zero or suppress an ID in the default
// index, and would disturb one another without this. SetUp does not touch VCSID: a test that sets
// it relies on TearDown to unset it.
class OptMsgs : public ::testing::Test {
 protected:
  void SetUp() override {
    msg_reset();
    cfg_reset();
  }
  void TearDown() override {
    msg_reset();
    cfg_reset();
    plat_unsetenv("VCSID");
  }
};

// ---------------------------------------------------------------------------------------------
// Registering at load
// ---------------------------------------------------------------------------------------------

TEST_F(OptMsgs, LoadRegistersTheNineteenIdsWithTheirPostTypes) {
  struct ROW {
    unsigned id;
    int type;
  };
  // Rows stand in registering order because the loop below pairs row i with entry i of the
  // library's arrays. The numbering skips 19010, so an ID cannot be turned into an index by
  // subtracting 19000.
  const ROW rows[] = {
      {19000, MSG_POST_INFO},    {19001, MSG_POST_INFO},    {19002, MSG_POST_INFO},
      {19003, MSG_POST_INFO},    {19004, MSG_POST_INFO},    {19005, MSG_POST_INFO},
      {19006, MSG_POST_INFO},    {19007, MSG_POST_INFO},    {19008, MSG_POST_ERROR},
      {19009, MSG_POST_INFO},    {19011, MSG_POST_ERROR},   {19012, MSG_POST_WARNING},
      {19013, MSG_POST_WARNING}, {19014, MSG_POST_WARNING}, {19015, MSG_POST_WARNING},
      {19016, MSG_POST_WARNING}, {19017, MSG_POST_WARNING}, {19018, MSG_POST_INFO},
      {19019, MSG_POST_INFO},
  };
  // The loop indexes rows by this constant, so the test must stop here when the two differ: a
  // larger constant would read past the table.
  ASSERT_EQ(OPT_NUM_MSG_IDS, 19);
  for (int i = 0; i < OPT_NUM_MSG_IDS; ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(opt_msg_ids[i], rows[i].id);  // registering order
    EXPECT_EQ(opt_msg_post_types[i], rows[i].type);
    // The two checks above read the library's own arrays; this one asks the message service, so a
    // registration that did not take place shows up too.
    EXPECT_EQ(msg_registered_post_type(rows[i].id), rows[i].type);
  }
  // The gap inside the range and the first number past its end stay free.
  EXPECT_FALSE(msg_id_is_registered(19010));
  EXPECT_FALSE(msg_id_is_registered(19020));
  EXPECT_TRUE(mem_tag_is_registered("OPT"));
}

TEST_F(OptMsgs, InitialisingAgainChangesNothing) {
  // Counts the tag's entries instead of asking whether it is registered, since a second
  // registration would leave that answer unchanged.
  auto count_opt_tags = [] {
    unsigned n = 0;
    for (const std::string& tag : mem_registered_tags()) n += tag == "OPT";
    return n;
  };
  ASSERT_EQ(count_opt_tags(), 1u);
  opt_library_init();
  opt_library_init();
  EXPECT_EQ(count_opt_tags(), 1u);
  EXPECT_EQ(msg_registered_post_type(19008), MSG_POST_ERROR);
}

// The library keeps its own copy of these options, taken at load. The test changes the
// configuration first, shows that the copy has not moved, and then refreshes it explicitly.
TEST_F(OptMsgs, OnceReadOptionsIgnoreLaterIniChangesUntilReread) {
  cfg_set_value("rtl_verbose", "on");
  cfg_set_value("opt_dazo_choice_mls_delay", "on");
  cfg_set_value("opt_fsyn_debug_level", "7");
  opt_library_init();  // already done at load: the settings above are not seen
  EXPECT_FALSE(opt_load_options().m_rtl_verbose);
  EXPECT_TRUE(opt_load_options().m_dazo_choice_mls_delay_off);
  EXPECT_EQ(opt_load_options().m_fsyn_debug_level, 0);

  opt_reread_load_options();
  EXPECT_TRUE(opt_load_options().m_rtl_verbose);
  EXPECT_FALSE(opt_load_options().m_dazo_choice_mls_delay_off);  // stored inverted
  // This option was not set above, so its off flag keeps the default; it shows that the reread
  // turned only the flag whose option changed.
  EXPECT_TRUE(opt_load_options().m_dazo_choice_balanced_off);
  EXPECT_EQ(opt_load_options().m_fsyn_debug_level, 7);

  // Resetting the configuration does not touch the library's copy, so the reread is needed as
  // well. Without it later tests would run with verbose on and debug level 7.
  cfg_reset();
  opt_reread_load_options();
  EXPECT_FALSE(opt_load_options().m_rtl_verbose);
  EXPECT_EQ(opt_load_options().m_fsyn_debug_level, 0);
}

// ---------------------------------------------------------------------------------------------
// Factories
// ---------------------------------------------------------------------------------------------

struct FACTORY_CASE {
  // Goes into the test name after the prefix id, so it must be unique and hold only letters,
  // digits or underscores.
  const char* label;
  // A callable rather than a ready message: the post is created inside the test, after the
  // fixture's reset and after any suppression flag has been set. The caller owns the result.
  std::function<MSG_POST*()> make;
  unsigned id;
  MSG_POST_TYPE type;
  const char* id_name;
  const char* text;  // with the arguments of make filled in
};

// Texts are compared character by character, including the space at the end of 19002 and 19003. A
// registered ID need not have a row: 19004 to 19007 and 19009 have none.
const FACTORY_CASE k_factory_cases[] = {
    {"19000", [] { return opt_msg_inferencing_summary(7); }, 19000, MSG_POST_INFO,
     "IOPT_INFERENCING_SUMMARY", "Inferred 7 library functions from design logic"},
    {"19001", [] { return opt_msg_lpm_counter_inferred("top|cnt", 12); }, 19001, MSG_POST_INFO,
     "IOPT_LPM_COUNTER_INFERRED",
     "Inferred lpm_counter library function (LPM_WIDTH=12) from the following logic: \"top|cnt\""},
    {"19002", [] { return opt_msg_vexmult_accum_inferred("m"); }, 19002, MSG_POST_INFO,
     "IOPT_VEXMULT_ACCUM_INFERRED",
     "Inferred vexmult_accum library function from the following logic: \"m\" "},
    {"19003", [] { return opt_msg_vexmult_add_inferred("m"); }, 19003, MSG_POST_INFO,
     "IOPT_VEXMULT_ADD_INFERRED",
     "Inferred vexmult_add library function from following the logic: \"m\" "},
    {"19008", [] { return opt_msg_rtl_fail_true_wysiwyg_flow(); }, 19008, MSG_POST_ERROR,
     "EOPT_RTL_FAIL_TRUE_WYSIWYG_FLOW",
     "Cannot compile Kilnset Tarnwick design that contains primitives that are not WYSIWYG or I/O "
     "primitives. Kilnset Tarnwick device cannot be directly specified as current design's target "
     "device. Specify a Tarnwick FPGA device as the target device, and migrate the current design "
     "to a Kilnset Tarnwick design using the Kilnset Timing Optimization wizard."},
    {"19011", [] { return opt_msg_opt_bad_share_chain("a~add"); }, 19011, MSG_POST_ERROR,
     "EOPT_OPT_BAD_SHARE_CHAIN",
     "Cannot place carry chain starting with node \"a~add\" due to invalid transitions of chain "
     "into and out of shared arithmetic mode"},
    {"19012", [] { return opt_msg_loop_found_to_dff("p"); }, 19012, MSG_POST_WARNING,
     "WOPT_LOOP_FOUND_TO_DFF",
     "Logic between pin \"p\" and its register contains a loop -- cannot implement power-up level "
     "setting"},
    {"19013", [] { return opt_msg_dff_overrode_pin("p", "r"); }, 19013, MSG_POST_WARNING,
     "WOPT_DFF_OVERRODE_PIN",
     "Power-up level setting on register \"r\" will override power-up level setting on pin \"p\""},
    {"19014", [] { return opt_msg_dff_not_found_from_pin("p"); }, 19014, MSG_POST_WARNING,
     "WOPT_DFF_NOT_FOUND_FROM_PIN", "Pin \"p\" has no register for power-up level setting"},
    {"19015", [] { return opt_msg_mux_selects_own_inverted_output("top|m"); }, 19015, MSG_POST_WARNING,
     "WOPT_MUX_SELECTS_OWN_INVERTED_OUTPUT",
     "N to 1 MUX \"top|m\" selects its own inverted output (a combinational oscillator); its fanouts are tied "
     "to GND"},
    {"19016", [] { return opt_msg_opt_protect_a_clock_mux(); }, 19016, MSG_POST_WARNING,
     "WOPT_OPT_PROTECT_A_CLOCK_MUX", "Clock multiplexers are found and protected"},
    {"19017", [] { return opt_msg_opt_protect_a_clock_mux_sub(nullptr, "cm"); }, 19017,
     MSG_POST_WARNING, "WOPT_OPT_PROTECT_A_CLOCK_MUX_SUB", "Found clock multiplexer cm"},
    {"19018", [] { return opt_msg_opt_convert_gated_clock(); }, 19018, MSG_POST_INFO,
     "IOPT_OPT_CONVERT_GATED_CLOCK", "Gated clocks are found and converted to use clock enables"},
    {"19019", [] { return opt_msg_opt_convert_gated_clock_sub("clk"); }, 19019, MSG_POST_INFO,
     "IOPT_OPT_CONVERT_GATED_CLOCK_SUB", "Convert gated clock clk"},
};

// Takes the parameter through WithParamInterface because OptMsgs already derives from Test;
// TestWithParam would bring in a second Test base.
class OptMsgFactory : public OptMsgs, public ::testing::WithParamInterface<FACTORY_CASE> {};

TEST_P(OptMsgFactory, TextIdNameAndKindAsTheHostShowsThem) {
  const FACTORY_CASE& c = GetParam();
  std::unique_ptr<MSG_POST> msg(c.make());
  ASSERT_FALSE(msg->is_null());
  EXPECT_EQ(msg->get_id(), c.id);
  EXPECT_EQ(msg->get_post_type(), c.type);
  EXPECT_EQ(msg->get_id_name(), c.id_name);
  EXPECT_EQ(msg->get_text(), c.text);
  // No factory in the table is given a real instance (19017 gets a null one), so there is no path
  // to carry.
  EXPECT_TRUE(msg->get_hierarchy_path().empty());
  msg->post();
  // The count of one relies on the reset in SetUp. It is an assertion because the next lines index
  // the first entry.
  ASSERT_EQ(msg_get_posted().size(), 1u);
  EXPECT_EQ(msg_get_posted()[0].m_id, c.id);
  EXPECT_EQ(msg_get_posted()[0].m_text, c.text);
}

// The message index flags the ID: warnings and infos become null posts (19017 excepted), errors
// are never suppressed.
TEST_P(OptMsgFactory, MessageIndexFlagSuppressesWarningsAndInfosOnly) {
  const FACTORY_CASE& c = GetParam();
  // The flag has to be in place before make runs, because the post is already null when the
  // factory returns it.
  MSG_INDEX::get_default_index()->set_suppressed(c.id);
  std::unique_ptr<MSG_POST> msg(c.make());
  // For example 19000 (info) and 19012 (warning) give a null post, while 19008 (error) and 19017
  // give a real one.
  bool expect_null = c.type != MSG_POST_ERROR && c.id != 19017;
  EXPECT_EQ(msg->is_null(), expect_null);
  // A null post still reports the kind of message it stands for, though its text is empty and its
  // ID is 0.
  EXPECT_EQ(msg->get_post_type(), c.type);
  msg->post();
  EXPECT_EQ(msg_get_posted().size(), expect_null ? 0u : 1u);
  if (expect_null) {
    EXPECT_TRUE(msg->get_text().empty());
    EXPECT_EQ(msg->get_id(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllTexts, OptMsgFactory, ::testing::ValuesIn(k_factory_cases),
                         [](const auto& info) { return std::string("id") + info.param.label; });

TEST_F(OptMsgs, SuppressedCounterMessageStillTakesSubMessagesAndShowsNothing) {
  MSG_INDEX::get_default_index()->set_suppressed(19001);
  std::unique_ptr<MSG_POST> summary(opt_msg_inferencing_summary(1));
  // With 19001 suppressed the factory returns a null post, not a null pointer, so callers can add
  // it without a check. The summary itself is still posted, with no sub-message.
  summary->add_msg(opt_msg_lpm_counter_inferred("top|cnt", 4));
  summary->post();
  ASSERT_EQ(msg_get_posted().size(), 1u);
  EXPECT_TRUE(msg_get_posted()[0].m_subs.empty());
}

TEST_F(OptMsgs, ClockMuxSubMessageFollowsThePerInstanceSwitchAndCarriesThePath) {
  HDB_INSTANCE_NAME inst("top|core|clkmux");
  HDB_INSTANCE_NAME other("top|io");
  // The switch names top|core and also covers top|core|clkmux below it; top|io lies outside and
  // keeps its messages.
  HUT_UTIL::disable_message_for_iname("top|core", 19017);

  std::unique_ptr<MSG_POST> disabled(opt_msg_opt_protect_a_clock_mux_sub(&inst, "cm"));
  EXPECT_TRUE(disabled->is_null());
  EXPECT_EQ(disabled->get_post_type(), MSG_POST_WARNING);

  std::unique_ptr<MSG_POST> shown(opt_msg_opt_protect_a_clock_mux_sub(&other, "cm"));
  ASSERT_FALSE(shown->is_null());
  EXPECT_EQ(shown->get_hierarchy_path(), "top|io");

  // The message index does not decide 19017.
  MSG_INDEX::get_default_index()->set_suppressed(19017);
  std::unique_ptr<MSG_POST> indexed(opt_msg_opt_protect_a_clock_mux_sub(&other, "cm"));
  EXPECT_FALSE(indexed->is_null());
  // Without an instance there is no path to hold against the per-instance switch, so the message
  // is shown although top|core is still disabled.
  std::unique_ptr<MSG_POST> no_instance(opt_msg_opt_protect_a_clock_mux_sub(nullptr, "cm"));
  EXPECT_FALSE(no_instance->is_null());
  EXPECT_TRUE(no_instance->get_hierarchy_path().empty());
}

TEST_F(OptMsgs, NullTextArgumentsBecomeEmptyTexts) {
  // The factory takes the pin first and the register second, while the text names the register
  // first, so the null pin ends up in the last pair of quotes.
  std::unique_ptr<MSG_POST> msg(opt_msg_dff_overrode_pin(nullptr, "r"));
  EXPECT_EQ(msg->get_text(),
            "Power-up level setting on register \"r\" will override power-up level setting on pin \"\"");
}

// ---------------------------------------------------------------------------------------------
// Debug print
// ---------------------------------------------------------------------------------------------

TEST_F(OptMsgs, DebugPrintWritesAtLevelTwoOrTheGivenLevel) {
  {
    // At capture level 2 a line is kept when its own level is 2 or lower: opt_debug and the level
    // 1 call pass, the level 3 call is dropped.
    DEBUG_CAPTURE capture(2);
    EXPECT_GT(opt_debug("two %d", 2), 0);
    opt_debug_level(3, "three %s", "x");
    opt_debug_level(1, "one");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"two 2", "one"}));
  }
  {
    DEBUG_CAPTURE capture(3);
    opt_debug_level(3, "three %s", "x");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"three x"}));
  }
  // Both captures have gone out of scope, so nothing is written and the result is 0, where the
  // captured call above returned a positive number.
  EXPECT_EQ(opt_debug("nobody listens"), 0);
}

// The order check of the tests' debug capture: a missing line fails it whatever its text, unless
// the test marks the line optional; an optional line that is written must still be in its place.
TEST_F(OptMsgs, CapturedOrderNeedsEveryLineUnlessMarkedOptional) {
  DEBUG_CAPTURE capture(2);
  opt_debug("first");
  opt_debug("pass not built: late");
  opt_debug("second");
  const auto optional = GW_DEBUG_CAPTURE::optional;
  struct ROW {
    std::vector<GW_WANTED_LINE> wanted;
    // Text of the first wanted line that breaks the order, or empty when the whole list is
    // satisfied.
    const char* failing;
  };
  // A wanted list need not name each captured line: the first row passes over the late one. In the
  // last two rows "first" is looked for after "second", where it no longer occurs. Marking it
  // optional does not help, because it was written, only earlier.
  const ROW rows[] = {
      {{"first", "second"}, ""},
      {{"first", "pass not built: early", "second"}, "pass not built: early"},
      {{"first", "missing", "second"}, "missing"},
      {{"first", optional("pass not built: early"), optional("missing"), "second"}, ""},
      {{"first", optional("pass not built: late"), "second"}, ""},
      {{"second", optional("first")}, "first"},
      {{"second", "first"}, "first"},
  };
  for (const ROW& row : rows) EXPECT_EQ(capture.first_out_of_order(row.wanted), row.failing);
}

// ---------------------------------------------------------------------------------------------
// Greeting
// ---------------------------------------------------------------------------------------------

const OPT_GREETING k_greetings[] = {
    {"ann", "Hello Ann", "pic A1\npic A2", nullptr},
    {"bob", "Hi Bob", "even", "odd"},
    {"cy", nullptr, "only a picture", nullptr},
};

// A greeting needs a switch, a VCSID value and a table entry for that value. One capture spans the
// three steps, so a line printed by an earlier step would also fail the later checks.
TEST_F(OptMsgs, GreetingNeedsASwitchAndVcsid) {
  DEBUG_CAPTURE capture;
  plat_setenv("VCSID", "ann");
  opt_debug_greeting_from(k_greetings, 3, 0);
  EXPECT_TRUE(capture.lines().empty());  // no switch

  // The switch stays on from here, so each of the next two steps lacks exactly one condition.
  cfg_set_value("opt_debug_msg", "on");
  plat_unsetenv("VCSID");
  opt_debug_greeting_from(k_greetings, 3, 0);
  EXPECT_TRUE(capture.lines().empty());  // no VCSID

  plat_setenv("VCSID", "nobody");
  opt_debug_greeting_from(k_greetings, 3, 0);
  EXPECT_TRUE(capture.lines().empty());  // no match
}

TEST_F(OptMsgs, GreetingFramesTheTextAndPicksThePicture) {
  const std::string stars(27, '*');
  struct ROW {
    const char* user;
    // Its parity picks the picture: 10 gives bob's first one, 11 his second. The entry for cy has
    // no second picture, so the odd value 3 falls back to the first.
    long long now;
    std::vector<std::string> lines;
  };
  // User names match regardless of case, so ANN finds ann. An entry with a null text, such as cy,
  // prints no frame at all, and a picture with a line break is printed as separate lines.
  const ROW rows[] = {
      {"ANN", 0, {stars, "*", "* Hello Ann", "*", stars, "pic A1", "pic A2"}},
      {"bob", 10, {stars, "*", "* Hi Bob", "*", stars, "even"}},
      {"Bob", 11, {stars, "*", "* Hi Bob", "*", stars, "odd"}},
      {"cy", 3, {"only a picture"}},
  };
  // This switch is enough on its own; the test above uses opt_debug_msg instead.
  cfg_set_value("debug_msg", "on");
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.user);
    DEBUG_CAPTURE capture;
    plat_setenv("VCSID", row.user);
    opt_debug_greeting_from(k_greetings, 3, row.now);
    EXPECT_EQ(capture.lines(), row.lines);
  }
}

// Both switches are on and VCSID names a user of k_greetings, but opt_debug_greeting takes no
// table argument and does not see that array, so nothing is printed.
TEST_F(OptMsgs, LibraryGreetingGreetsNobody) {
  DEBUG_CAPTURE capture;
  cfg_set_value("debug_msg", "on");
  cfg_set_value("opt_debug_msg", "on");
  plat_setenv("VCSID", "ann");
  opt_debug_greeting();
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
