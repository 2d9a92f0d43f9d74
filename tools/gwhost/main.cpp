// gwhost: the stand-in host synthesis program. It reads a netlist, configures the family, the ini
// switches and the project options, runs the library's rounds, and writes the netlist, the
// messages, the debug log and a summary.
//
// Exit status: 0 success, 1 the rounds posted errors, 2 a usage, input or output error (nothing
// is run or written), 3 an internal error of the library.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cfg_registry.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "gwhost_blif_count.h"
#include "gwhost_checks.h"
#include "gwhost_crit.h"
#include "gwhost_helper.h"
#include "gwhost_io.h"
#include "gwhost_rounds.h"
#include "gwhost_watch.h"
#include "map_lut.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "rdb_report.h"
#include "opt_bdd.h"
#include "opt_fsyn_resyn.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "plat_proc.h"
#include "rtl_family_info.h"
#include "sim_equiv.h"
#include "sutil_parallel.h"

namespace {

// Main prints this text for -h and --help. It repeats limits that are set in code, such as the
// pass range of k_max_pass, the debug level range of k_max_debug_level and the 256 MiB of
// GWHOST_MAX_NETLIST_BYTES, so a change of one of them has to be made here too.
const char* k_usage =
    "usage: gwhost [options] NETLIST\n"
    "       gwhost equiv NETLIST_A NETLIST_B\n"
    "\n"
    "Reads NETLIST (.gwn netlist file, .json netlist written by yosys write_json, or .blif;\n"
    "'-' reads standard input), runs the standard rounds or the rounds asked for, and prints\n"
    "the messages and a summary. Extensions are matched without regard to case.\n"
    "\n"
    "options (a value may also follow as --option=VALUE, never an empty one; \"--\" ends the\n"
    "options, so a netlist named \"-x.gwn\" is given as -- -x.gwn):\n"
    "  -o FILE             write the resulting netlist (.gwn, .blif or Yosys .json, by extension;\n"
    "                      '-' writes standard output, and the messages go to standard error)\n"
    "  --format F          format of the output: gwn, blif or json (instead of the extension)\n"
    "  --input-format F    format of NETLIST: gwn, json or blif (instead of the extension;\n"
    "                      standard input and unknown extensions: by the content)\n"
    "  --family F          device family, by number or by name (see --list-families)\n"
    "  --lut-size K        LUT size of the netlist database, 2 to 6 (default: the family's, else 6;\n"
    "                      with a family and a round, no smaller than the family's)\n"
    "  --ini FILE          load ini switches from FILE (key=value lines, at most 1 MiB); as\n"
    "                      with -D, a key nothing reads or a value of the wrong type is warned about\n"
    "  -D KEY=VALUE        set one ini switch (repeatable; after --ini files); a key nothing\n"
    "                      reads or a value of the wrong type is warned about (see --list-ini)\n"
    "  -P NUMBER=VALUE     set a project option by number (repeatable), e.g. -P 496=86\n"
    "                      (see --list-project-options); an option of instance names is\n"
    "                      given as NUMBER@INSTANCE=VALUE, e.g. -P 406@top|r=off\n"
    "  --pass N            run the round with pass number N, 0 to 4 (repeatable, run in order):\n"
    "                      0 first, 1 revisit, 2 final, 3 sweep only, 4 functional simulation\n"
    "  --standard          run the standard rounds: --pass 0 --pass 1 --pass 2 (the default\n"
    "                      when no round is asked for)\n"
    "  --convert           run no round: read NETLIST and write it (-o) in another format\n"
    "  --single-hier       run the single-hierarchy entry instead of the rounds\n"
    "  --top NAME          top module of a .json netlist\n"
    "  --hierarchy NAME    instance name of the hierarchy (default: top)\n"
    "  --debug-log FILE    write the library's debug lines to FILE (flushed line by line); the\n"
    "                      registers the rounds delete are named there (\"gwhost: register ...\");\n"
    "                      a log that cannot be written to the end is warned about, and the exit\n"
    "                      status is then 2\n"
    "  --debug-level N     debug level of the log, 0 to 9 (default 2)\n"
    "  --map               map the result to LUTs of the LUT size with the host's LUT mapper after\n"
    "                      the rounds (with --convert: the netlist as read); -o writes the mapped\n"
    "                      netlist and the summary gives its LUTs and depth\n"
    "  --move-critical     with --map: the multi-level layer's critical-signal move on the mapped\n"
    "                      netlist (super-critical signals from the timing analysis, or named by\n"
    "                      -D sutil_super_critical_pins), then the LUT mapping again; the summary\n"
    "                      gives the LUTs and depth before the move\n"
    "  --bdd-cones         with --map: run the BDD cone export on the mapped netlist (it carves\n"
    "                      and remaps only under -D ftm_carve=on -D ftm_subnet=on); the summary\n"
    "                      gives its LUTs and centi-BLE before and after, and its time\n"
    "  --fsyn              with --map: run the timing-driven LUT resynthesis export on the mapped\n"
    "                      netlist (family 6, 8, 14, 15, 30-32, 41, 42, 44, 48, 50 or 51); the\n"
    "                      summary gives its LUTs and depth before and after, and its time\n"
    "  --step-table        add to the summary a line per script step of the rounds that changed\n"
    "                      the netlist: its name, the gates (nodes other than pins) before and\n"
    "                      after it, and its time; a last line counts the steps that changed nothing\n"
    "  --step-table=all    the same with a line for every step\n"
    "  --no-summary        print no summary\n"
    "  -q, --quiet         print only warnings and errors (no information messages, no summary)\n"
    "  --list-families     print the device families (LUT size, carry style, cells, the script\n"
    "                      of a first round, the traits the passes read) and exit\n"
    "  --list-project-options  print the project options -P takes and their values, and exit\n"
    "  --list-ini          print the ini switches the library and the host read, and exit\n"
    "  --version           print the version and exit\n"
    "  -h, --help          print this help (anywhere on the line)\n"
    "\n"
    "equiv compares two netlists by simulation (outputs matched by name) and prints the\n"
    "first difference; it exits 0 when they agree, 1 when they differ, 2 on errors.\n"
    "\n"
    "A parallel section of the rounds (-D parallel_synthesis=on on a family whose first round\n"
    "runs the parallel script) runs its partitions in helper processes: gwhost starts itself\n"
    "as \"gwhost parallel-helper ...\" for them. -D prtl_processes=off runs them in this process\n"
    "instead; -D prtl_helper_time_limit=SECONDS bounds the wait for a helper's answer.\n"
    "\n"
    "Sizes: a netlist read from standard input, a device or a pipe may have at most 256 MiB (a\n"
    "netlist file any size), an ini file 1 MiB, a script file (ini keys rtl_script_<kind>)\n"
    "1 MiB with at most 399 rows of at most 79 characters each; a larger input, or a device or\n"
    "pipe that goes on past the size, is refused.\n"
    "\n"
    "While the rounds run, the round and the step running are shown on standard error when it\n"
    "is a terminal (not with -q); the line is cleared when the rounds end.\n"
    "\n"
    "exit status: 0 success, 1 the rounds posted errors, 2 bad options, input or output\n"
    "(nothing is run or written) or a debug log that could not be written, 3 an internal error.\n";

// The highest number --pass takes. gwhost_run_rounds casts the number straight to RTL_PASS_ENUM,
// so the range check in parse_args is what keeps other values out.
constexpr int k_max_pass = 4;
constexpr int k_max_debug_level = 9;

// The command line as parse_args leaves it for main and run. An empty string or a zero LUT size
// means that the option was not given, and the defaults that depend on other options are worked
// out later.
struct OPTIONS {
  std::string m_input;
  std::string m_output;
  std::string m_format;
  std::string m_input_format;
  std::string m_family;
  // 0 means not given: run then takes the family's size, or 6 when there is none. A given value
  // has been checked to lie between 2 and 6.
  int m_lut_size = 0;
  std::vector<std::string> m_ini_files;
  // Kept as the KEY=VALUE text; run applies the settings after the ini files, in the order given.
  std::vector<std::string> m_settings;
  std::vector<std::string> m_project_options;
  // In the order the rounds will run, duplicates kept. parse_args first collects the --pass values
  // here and then rebuilds the list to include --standard.
  std::vector<int> m_passes;
  bool m_single_hier = false;
  bool m_convert = false;
  std::string m_top;
  std::string m_hierarchy = "top";
  std::string m_debug_log;
  int m_debug_level = 2;
  bool m_summary = true;
  bool m_step_table = false;
  bool m_step_table_all = false;  // --step-table=all: every step, not only those that changed
  bool m_map = false;
  bool m_bdd_cones = false;
  bool m_fsyn = false;
  bool m_move_critical = false;
  bool m_quiet = false;
  bool m_list_families = false;
  bool m_list_project_options = false;
  bool m_list_ini = false;
  bool m_version = false;
  // equiv
  bool m_equiv = false;
  std::string m_equiv_a;
  std::string m_equiv_b;
};

// Reports a problem on standard error and returns exit status 2, so that callers can write return
// fail(...). Standard output is flushed first, which keeps text printed earlier ahead of the error
// when both streams go to the same place.
int fail(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "gwhost: %s\n", text.c_str());
  return 2;
}

// A value check for CLI11 that takes a decimal integer from lo to hi and nothing else (no
// octal or hexadecimal forms, no wrap-around of large numbers); the value is passed on in its
// plain decimal form.
CLI::Validator int_in(long long lo, long long hi) {
  // The lambda below captures this text and the bounds by value, because the validator outlives
  // this call.
  const std::string range = std::to_string(lo) + " and " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        bool decimal = !text.empty();
        // For an empty string text[0] is the null character, so no sign is skipped and the word
        // has already been ruled out. For "-5" the digits start at 1.
        size_t start = text[0] == '-' || text[0] == '+' ? 1 : 0;
        // A sign with no digits after it leaves nothing to check in the loop, so it has to be
        // refused here.
        if (start == text.size()) decimal = false;
        for (size_t i = start; decimal && i < text.size(); ++i)
          if (text[i] < '0' || text[i] > '9') decimal = false;
        long long v = 0;
        if (decimal) {
          // strtoll reports overflow through errno and returns the nearest limit, which could pass
          // for a real value. It does not clear errno itself, so an old ERANGE would otherwise
          // spoil a good number.
          errno = 0;
          v = std::strtoll(text.c_str(), nullptr, 10);
          if (errno == ERANGE) decimal = false;
        }
        if (!decimal || v < lo || v > hi) return "must lie between " + range + ", not '" + text + "'";
        // CLI11 converts the rewritten text afterwards, so "+05" reaches it as "5" and a leading
        // zero cannot select another number base. The empty string returned next means that the
        // value is accepted.
        text = std::to_string(v);
        return "";
      },
      "INT between " + range);
}

// Parses the command line into o; false with the problem in *error. help is set when -h or
// --help stands anywhere before a "--".
bool parse_args(int argc, char** argv, OPTIONS& o, bool* help, std::string* error) {
  // The words before "--" are options; those after it are netlists, whatever they start with.
  std::vector<std::string> words, after_options;
  // Once "--" has been seen, each further word is a netlist name, including a second "--" or a
  // "-h".
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options_ended) {
      after_options.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    // Returning at once means help is given even when other words on the line are wrong, and also
    // where the word stands in the place of a value, as in "-o --help". The other options are not
    // parsed in that case.
    if (word == "-h" || word == "--help") {
      *help = true;
      return true;
    }
    words.push_back(word);
  }
  // Some spellings are settled before CLI11 sees them: --step-table is registered as a plain flag,
  // so its "=all" form is turned into the flag plus m_step_table_all, and an option that ends in a
  // bare "=" is refused.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The prefix has 13 characters, so substr(13) below is the value. "--step-table=" with nothing
    // after it also lands here and is refused with an empty value in the message.
    if (word.rfind("--step-table=", 0) == 0) {
      if (word != "--step-table=all") {
        *error = "--step-table takes no value or 'all', not '" + word.substr(13) + "' (see --help)";
        return false;
      }
      o.m_step_table_all = true;
      words[i] = "--step-table";
    } else if (word.size() > 3 && word.rfind("--", 0) == 0 && word.find('=') == word.size() - 1) {
      // "--lut-size=" gives no value; the option must not take the next word instead.
      *error = "option " + word.substr(0, word.size() - 1) + " needs a value: '" + word + "' gives none (see --help)";
      return false;
    }
  }
  CLI::App app("gwhost", "gwhost");
  // The same command line on every platform: "/path" is a file, never an option.
  app.allow_windows_style_options(false);
  // Called without a name this removes CLI11's own help option; the loop above has already dealt
  // with -h and --help.
  app.set_help_flag();
  app.allow_extras();  // reported below in the program's own words
  // Each occurrence takes exactly one word and all occurrences are kept. In "-D a=1 x.gwn" the
  // setting is a=1 and x.gwn remains the netlist, instead of being taken as a second setting.
  auto repeatable = [](CLI::Option* opt) { return opt->expected(1)->allow_extra_args(false)->take_all(); };
  // CLI11 copies these defaults into an option when it is added, so this line must come before the
  // add_option calls. The repeatable options replace the policy with their own take_all.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // given twice: the last wins

  // Without a dash the name is positional: the first bare word that is no option's value becomes
  // the netlist.
  app.add_option("netlist", o.m_input);
  app.add_option("-o", o.m_output);
  app.add_option("--format", o.m_format);
  app.add_option("--input-format", o.m_input_format);
  app.add_option("--family", o.m_family);
  app.add_option("--lut-size", o.m_lut_size)->transform(int_in(2, 6));
  repeatable(app.add_option("--ini", o.m_ini_files));
  repeatable(app.add_option("-D", o.m_settings));
  repeatable(app.add_option("-P", o.m_project_options));
  // The pointer is kept because parse_order reports options by pointer, and the position of each
  // --pass among the --standard flags decides the order of the rounds.
  CLI::Option* pass = repeatable(app.add_option("--pass", o.m_passes))->transform(int_in(0, k_max_pass));
  // The Boolean only gives the flag somewhere to store its value. What counts is where the flag
  // stands in parse_order, which is read further down.
  bool standard = false;
  CLI::Option* standard_opt = app.add_flag("--standard", standard);
  app.add_flag("--convert", o.m_convert);
  app.add_flag("--single-hier", o.m_single_hier);
  app.add_option("--top", o.m_top);
  app.add_option("--hierarchy", o.m_hierarchy);
  app.add_option("--debug-log", o.m_debug_log);
  app.add_option("--debug-level", o.m_debug_level)->transform(int_in(0, k_max_debug_level));
  bool no_summary = false;
  app.add_flag("--no-summary", no_summary);
  app.add_flag("--step-table", o.m_step_table);
  app.add_flag("--map", o.m_map);
  app.add_flag("--bdd-cones", o.m_bdd_cones);
  app.add_flag("--fsyn", o.m_fsyn);
  app.add_flag("--move-critical", o.m_move_critical);
  app.add_flag("-q,--quiet", o.m_quiet);
  app.add_flag("--list-families", o.m_list_families);
  app.add_flag("--list-project-options", o.m_list_project_options);
  app.add_flag("--list-ini", o.m_list_ini);
  app.add_flag("--version", o.m_version);

  // The bare word "equiv" selects the subcommand, so a netlist file of that very name has to be
  // given after "--".
  CLI::App* equiv = app.add_subcommand("equiv", "compare two netlists by simulation");
  equiv->set_help_flag();
  equiv->add_option("netlist_a", o.m_equiv_a);
  equiv->add_option("netlist_b", o.m_equiv_b);

  // ValidationError and ArgumentMismatch derive from CLI::ParseError, so their handlers must stand
  // before the general one or their messages would never be reworded.
  try {
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes them last first
    app.parse(reversed);
  } catch (const CLI::ValidationError& e) {
    // "--pass: must lie between ..." reads as "--pass must lie between ...".
    *error = e.what();
    // Only the first ": " loses its colon, the one that follows the option name; a later one
    // inside the quoted value stays.
    size_t colon = error->find(": ");
    if (colon != std::string::npos) error->erase(colon, 1);
    return false;
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 puts the option name before the first colon of this message. Without a colon, find
    // returns npos and the whole message is used.
    std::string what = e.what();
    *error = "option " + what.substr(0, what.find(':')) + " needs a value (see --help)";
    return false;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    // The hint is added only once, even if the message already carries it.
    if (error->find("(see --help)") == std::string::npos) *error += " (see --help)";
    return false;
  }

  // The true argument includes words left over by the equiv subcommand. Each branch ends in the
  // return below, so the first leftover word decides the message.
  for (const std::string& extra : app.remaining(true)) {
    // A lone "-" means standard input and counts as a netlist, hence the size test.
    if (extra.size() > 1 && extra[0] == '-') {
      *error = "unknown option " + extra + " (see --help)";
    } else if (equiv->parsed()) {
      *error = "equiv takes two netlists (see --help)";
    } else {
      *error = "more than one netlist given ('" + o.m_input + "' and '" + extra + "')";
    }
    return false;
  }

  // Words after "--" fill the netlist places that are still empty, in order. With "equiv a.gwn --
  // -b.gwn" the parser has set m_equiv_a, so -b.gwn goes to m_equiv_b; one more word finds no slot
  // and is refused.
  for (const std::string& netlist : after_options) {
    std::string* slot = equiv->parsed() ? (o.m_equiv_a.empty() ? &o.m_equiv_a : o.m_equiv_b.empty() ? &o.m_equiv_b : nullptr)
                                        : (o.m_input.empty() ? &o.m_input : nullptr);
    if (!slot) {
      *error = equiv->parsed() ? "equiv takes two netlists (see --help)"
                               : "more than one netlist given ('" + o.m_input + "' and '" + netlist + "')";
      return false;
    }
    *slot = netlist;
  }

  // --pass and --standard add rounds in the order they stand on the line.
  std::vector<int> pass_values = o.m_passes;
  // The list is rebuilt from the order of the options. For "--pass 3 --standard --pass 2"
  // pass_values is {3, 2}, and the loop appends 3, then 0, 1, 2, then 2, which gives five rounds.
  o.m_passes.clear();
  size_t next_pass = 0;
  for (const CLI::Option* opt : app.parse_order()) {
    // next_pass walks through the values in step with the --pass entries; the bound keeps the
    // index inside the vector.
    if (opt == pass && next_pass < pass_values.size()) o.m_passes.push_back(pass_values[next_pass++]);
    if (opt == standard_opt) o.m_passes.insert(o.m_passes.end(), {0, 1, 2});
  }
  // Without a summary the step table goes too: run keeps step rows only when both are wanted.
  if (no_summary || o.m_quiet) o.m_summary = false;
  // The checks on --map stand before the returns for equiv and the listings, so a wrong
  // combination is refused there as well.
  if (o.m_bdd_cones && !o.m_map) {
    *error = "--bdd-cones needs --map (see --help)";
    return false;
  }
  if (o.m_fsyn && !o.m_map) {
    *error = "--fsyn needs --map (see --help)";
    return false;
  }
  if (o.m_move_critical && !o.m_map) {
    *error = "--move-critical needs --map (see --help)";
    return false;
  }

  if (equiv->parsed()) {
    o.m_equiv = true;
    // A netlist read before the word "equiv" has gone to m_input, and is refused here rather than
    // silently ignored.
    if (!o.m_input.empty() || o.m_equiv_a.empty() || o.m_equiv_b.empty()) {
      *error = "equiv takes two netlists (see --help)";
      return false;
    }
    return true;
  }
  // These requests need no netlist and run no round, so they return before the checks that demand
  // one.
  if (o.m_version || o.m_list_families || o.m_list_project_options || o.m_list_ini) return true;
  if (o.m_input.empty()) {
    *error = "no netlist given (see --help)";
    return false;
  }
  // This has to come before the default rounds are filled in below: here m_passes still holds only
  // what the command line asked for.
  if (o.m_convert && (!o.m_passes.empty() || o.m_single_hier)) {
    *error = "--convert runs no round: it cannot go with --pass, --standard or --single-hier";
    return false;
  }
  if (o.m_convert && o.m_output.empty()) {
    *error = "--convert needs an output (-o FILE)";
    return false;
  }
  // --single-hier alone leaves the list empty, so just that entry runs. Given together with
  // --pass, both run, the single-hierarchy entry first.
  if (o.m_passes.empty() && !o.m_single_hier && !o.m_convert) o.m_passes = {0, 1, 2};
  return true;
}

// The Boolean traits of a family that the passes read, by the name --list-families shows.
struct FAMILY_FLAG {
  const char* m_name;
  // A pointer to member lets print_families test each trait with f.*flag.m_flag, so a new trait
  // needs one more row in the table below and no further code.
  bool RTL_FAMILY_TRAITS::*m_flag;
};
// The names appear in the listing in this order, joined by commas.
const FAMILY_FLAG k_family_flags[] = {
    {"pwrup_correction", &RTL_FAMILY_TRAITS::m_default_pwrup_correction},
    {"register_masher", &RTL_FAMILY_TRAITS::m_register_masher_allowed},
    {"counters", &RTL_FAMILY_TRAITS::m_can_infer_counter},
    {"memories", &RTL_FAMILY_TRAITS::m_memory_inference},
    {"cell_preset", &RTL_FAMILY_TRAITS::m_cells_have_preset},
    {"cell_aload", &RTL_FAMILY_TRAITS::m_cells_have_aload},
    {"cell_cascade_out", &RTL_FAMILY_TRAITS::m_cells_have_cascade_out},
    {"cell_clock_enable", &RTL_FAMILY_TRAITS::m_cells_have_clock_enable},
    {"inva", &RTL_FAMILY_TRAITS::m_has_inva},
    {"viterbi_compsel", &RTL_FAMILY_TRAITS::m_compsel_viterbi_default},
    {"reg_sload_sclr", &RTL_FAMILY_TRAITS::m_regs_have_sload_sclr},
    {"reg_aload", &RTL_FAMILY_TRAITS::m_regs_have_aload},
    {"lcell_wraps_sld_sclr", &RTL_FAMILY_TRAITS::m_lcell_wrap_sld_sclr},
    {"lcell_ff", &RTL_FAMILY_TRAITS::m_use_lcell_ff},
    {"plm_mux", &RTL_FAMILY_TRAITS::m_plm_style_mux},
    {"halve_muxes", &RTL_FAMILY_TRAITS::m_halve_muxes_into_enabled_dffs},
    {"lut7", &RTL_FAMILY_TRAITS::m_has_lut7_cells},
    {"ternary_adds", &RTL_FAMILY_TRAITS::m_ternary_adds},
    {"dsp", &RTL_FAMILY_TRAITS::m_dsp_inference},
    {"dsp_wysiwyg", &RTL_FAMILY_TRAITS::m_dsp_wysiwyg_flow},
};

void print_families() {
  // Both arrays are indexed by the trait's numeric code, so their order must follow the codes. The
  // tests against 4 and 3 below are the array lengths: an added entry needs its bound raised, and
  // a code beyond the bound prints "?".
  static const char* const carry[] = {"none", "1-bit", "2-bit", "plm"};
  static const char* const cells[] = {"lcell", "plm", "q6"};
  std::printf("%-6s %-12s %-4s %-6s %-6s %-9s %s\n", "code", "name", "lut", "carry", "cells", "script", "flags");
  for (const RTL_FAMILY_TRAITS& f : rtl_family_table()) {
    // The first trait that is set wins. A family with both m_faster_script and m_is_28nm_or_newer
    // is shown as "faster", and "standard" remains when none of the three is set.
    const char* script = f.m_pterm_script       ? "pterm"
                         : f.m_faster_script    ? "faster"
                         : f.m_is_28nm_or_newer ? "parallel"
                                                : "standard";
    std::string flags;
    for (const FAMILY_FLAG& flag : k_family_flags)
      if (f.*flag.m_flag) flags += (flags.empty() ? "" : ",") + std::string(flag.m_name);
    std::printf("%-6u %-12s %-4u %-6s %-6s %-9s %s\n", f.m_family, f.m_name, f.m_lut_size,
                f.m_carry < 4 ? carry[f.m_carry] : "?", f.m_cells < 3 ? cells[f.m_cells] : "?", script,
                flags.empty() ? "-" : flags.c_str());
  }
  std::printf("\nlut: LUT size (0: the netlist database's default); carry: adder bits per logic cell;\n"
              "script: what a first round runs; flags: what the passes may use (counters, memories,\n"
              "dsp: inference allowed; cell_* and reg_*: ports of the logic and register cells).\n");
}

// Prints the registered ini keys one to a line, then the patterns for keys that are made of a
// fixed prefix and a name.
void print_ini_registry() {
  std::printf("%-48s %-5s %-8s %s\n", "key", "type", "default", "read by");
  for (const CFG_KEY_INFO& k : cfg_key_registry()) {
    // The default is dereferenced to see whether it is empty, so a registry entry must have a
    // string there, not null; an empty one prints as "-".
    std::printf("%-48s %-5s %-8s %s", k.m_name, cfg_key_type_name(k.m_type), *k.m_default ? k.m_default : "-",
                k.m_read_by);
    if (*k.m_what) std::printf(": %s", k.m_what);
    std::printf("\n");
  }
  std::printf("\nkeys built from a name:\n");
  for (const CFG_KEY_PATTERN& p : cfg_key_patterns())
    std::printf("  %s<%s> (%s): %s\n", p.m_prefix, p.m_suffix_is, cfg_key_type_name(p.m_type), p.m_what);
}

// Warns about a -D setting whose key nothing reads or whose value its reader does not take.
void warn_about_setting(const std::string& setting) {
  // The first "=" divides key and value, so "a=b=c" is key "a" with value "b=c". Without one there
  // is nothing to check.
  size_t eq = setting.find('=');
  if (eq == std::string::npos) return;
  // Removes spaces and tabs at both ends. A text of nothing else has no first character to keep
  // and gives an empty string; for " k1 " the bounds are b = 1 and e = 2, which keeps two
  // characters.
  auto trim = [](const std::string& t) {
    size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  };
  // An empty answer means no complaint. The warning does not stop the run, and the setting stays
  // as run has applied it.
  std::string warning = cfg_check_setting(trim(setting.substr(0, eq)), trim(setting.substr(eq + 1)));
  if (!warning.empty()) std::fprintf(stderr, "gwhost: warning: -D %s: %s\n", setting.c_str(), warning.c_str());
}

// What the summary reports.
struct SUMMARY {
  // Lists of kind and count, taken before the rounds and at the end of the run; print_summary
  // merges them by kind.
  std::vector<std::pair<std::string, unsigned>> m_before, m_after;  // nodes by kind
  unsigned m_nodes_before = 0, m_nodes_after = 0;
  unsigned m_gates_before = 0, m_gates_after = 0;
  // This flag and the other Boolean members each switch on their part of the printed summary; the
  // figures beside a flag that is false keep their initial zeros and are not shown.
  bool m_mapped = false;
  unsigned m_lut_size = 0;
  // The latest count: run replaces it after each step on the mapped netlist, and once more with
  // the figures of the written file when the output is BLIF.
  MAP_LUT_COUNT m_luts;
  unsigned m_unmapped = 0;  // operators and cells the mapping keeps as they are
  bool m_bdd_cones = false;
  bool m_moved = false;
  MAP_LUT_COUNT m_luts_before_move, m_luts_after_move;
  unsigned m_cone_luts_before = 0, m_cone_luts_after = 0;
  int m_cone_cost_before = 0, m_cone_cost_after = 0;  // centi-BLE, -1: not priced
  double m_cone_seconds = 0.0;
  bool m_fsyn = false;
  MAP_LUT_COUNT m_fsyn_before, m_fsyn_after;
  double m_fsyn_seconds = 0.0;
  bool m_step_table = false;
  bool m_step_table_all = false;
  std::vector<GWHOST_STEP_ROW> m_steps;
  double m_seconds = 0.0;
};

void print_summary(std::FILE* out, const SUMMARY& s) {
  // Merges the two lists by kind, sorted by name. A kind found in one list only gets 0 in the
  // other column: 5 nodes before and none after print as 5 and 0.
  std::map<std::string, std::pair<unsigned, unsigned>> rows;
  for (auto& [k, n] : s.m_before) rows[k].first = n;
  for (auto& [k, n] : s.m_after) rows[k].second = n;
  std::fprintf(out, "Summary\n  %-24s %10s %10s\n", "kind", "before", "after");
  for (auto& [k, v] : rows) std::fprintf(out, "  %-24s %10u %10u\n", gwhost_printable(k).c_str(), v.first, v.second);
  std::fprintf(out, "  %-24s %10u %10u\n", "total", s.m_nodes_before, s.m_nodes_after);
  std::fprintf(out, "  %-24s %10u %10u\n", "gates (total - pins)", s.m_gates_before, s.m_gates_after);
  if (s.m_mapped) {
    std::fprintf(out, "  LUTs %u (at most %u inputs, K = %u)\n", s.m_luts.m_luts, s.m_luts.m_max_inputs,
                 s.m_lut_size);
    std::fprintf(out, "  depth %u LUT levels\n", s.m_luts.m_depth);
    // Shown only when something was left unmapped.
    if (s.m_unmapped)
      std::fprintf(out, "  unmapped %u operators and cells (the LUTs end at them)\n", s.m_unmapped);
  }
  if (s.m_moved)
    std::fprintf(out, "  critical-signal move: LUTs %u -> %u, depth %u -> %u LUT levels\n", s.m_luts_before_move.m_luts,
                 s.m_luts_after_move.m_luts, s.m_luts_before_move.m_depth, s.m_luts_after_move.m_depth);
  if (s.m_bdd_cones)
    std::fprintf(out, "  BDD cones: LUTs %u -> %u, centi-BLE %d -> %d, %.3f s\n", s.m_cone_luts_before,
                 s.m_cone_luts_after, s.m_cone_cost_before, s.m_cone_cost_after, s.m_cone_seconds);
  if (s.m_fsyn)
    std::fprintf(out, "  timing-driven resynthesis: LUTs %u -> %u, depth %u -> %u, %.3f s\n", s.m_fsyn_before.m_luts,
                 s.m_fsyn_after.m_luts, s.m_fsyn_before.m_depth, s.m_fsyn_after.m_depth, s.m_fsyn_seconds);
  if (s.m_step_table) {
    std::fprintf(out, "  script steps:\n  %5s %4s %5s  %-40s %9s %9s %10s\n", "round", "pass", "step", "name",
                 "before", "after", "seconds");
    unsigned unchanged = 0;
    for (const GWHOST_STEP_ROW& r : s.m_steps) {
      // Without =all a step that changed nothing is counted but gets no line: of 12 steps with 9
      // idle ones, three lines are printed and the last line says "9 of 12".
      if (!s.m_step_table_all && !r.m_changed) {
        ++unchanged;
        continue;
      }
      // The single-hierarchy entry has no pass number; its -1 is shown as "-".
      std::string pass = r.m_pass < 0 ? "-" : std::to_string(r.m_pass);
      std::fprintf(out, "  %5u %4s %5u  %-40s %9u %9u %10.4f\n", r.m_round, pass.c_str(), r.m_index,
                   r.m_name.c_str(), r.m_gates_before, r.m_gates_after, r.m_seconds);
    }
    // The empty case is tested first, so that a conversion says that no round ran instead of "0 of
    // 0 steps".
    if (s.m_steps.empty())
      std::fprintf(out, "  (no round ran)\n");
    else if (!s.m_step_table_all)
      std::fprintf(out, "  %u of %zu steps changed nothing (--step-table=all lists them)\n", unchanged,
                   s.m_steps.size());
  }
  std::fprintf(out, "  time %.3f s\n", s.m_seconds);
}

// Area of the netlist's gates in centi-BLE; -1 when the cost model cannot price one of them.
int centi_ble(CDB_SGATE_NETLIST* nl, CMP_FACADE* facade) {
  // Everything but the pins is priced together, as one subnet. The cost of -1 for a gate without a
  // price is handed on unchanged and shows as such in the summary.
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) gates.push_back(n);
  // A netlist of pins alone costs nothing, and no subnet is built from an empty list.
  if (gates.empty()) return 0;
  OPT_OTHER_SUBNET sub(nl, facade);
  sub.create_subnetlist(&gates);
  return sub.compute_cost();
}

// Maps the netlist's logic to LUTs of K inputs (area-oriented cuts); operators, cells and
// registers stay as they are and bound the LUTs.
void map_to_luts(CDB_SGATE_NETLIST* nl, unsigned k) {
  // The cut size is a static member shared by every user of the annotator, so the old value is put
  // back at the end and other mapping code in the process keeps its own limit.
  const unsigned saved = MAP_LUT_ANNOTATOR::s_map_max_cutsize;
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = k;
  // The annotator and the mapper are both given this flag, so it has to exist until the mapping is
  // done and is released only afterwards.
  uint32_t flag = nl->get_dyn_flag_manager().create_flag("gwhost_map");
  MAP_DPMAP annotator(0, 0, nullptr, false);
  // The annotation must come first. The mapper is not given the annotator object; the netlist and
  // the flag are what the two calls share.
  annotator.annotate_network(nl, flag, false, true, nullptr);
  MAP_LUT_MAPPER mapper(0, 0, nullptr, false);
  mapper.map_netlist_new(nl, flag, MAP_LUT_MAP_ALL);
  nl->get_dyn_flag_manager().destroy_flag(flag);
  MAP_LUT_ANNOTATOR::s_map_max_cutsize = saved;
}

// Counts the nodes at which the LUTs end. An operator always counts, a cell only when the mapper
// cannot take it as a gate, and a node that meets both conditions counts once.
unsigned count_unmapped(const CDB_SGATE_NETLIST* nl) {
  unsigned n = 0;
  for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
    if ((*it)->get_sgate_type() == CDB_SGATE_OPERATOR_ENUM || ((*it)->is_wysiwyg() && !map_is_mappable_gate(*it)))
      ++n;
  return n;
}

// The messages of the run; information messages only when not quiet.
void print_messages(std::FILE* out, bool quiet) {
  for (const MSG_RECORD& r : msg_get_posted()) {
    // Quiet drops information messages only; warnings, errors and other types are still printed.
    if (quiet && r.m_type == MSG_POST_INFO) continue;
    std::string text = msg_format_record(r);
    // Written by length and not as a format string, so a percent sign in a message is printed as
    // it stands.
    std::fwrite(text.data(), 1, text.size(), out);
  }
}

// The input format of standard input and of names whose extension says none: chosen by the
// content when the netlist is read.
const GWHOST_FORMAT k_by_content{"content", "", nullptr, nullptr, nullptr};

// The format of a path, or of the name given (for an input, k_by_content where neither says one);
// null with the problem in *error.
const GWHOST_FORMAT* choose_format(const std::string& path, const std::string& name, bool output,
                                   std::string* error) {
  // The choice goes by rank: a format name given by option, then "-", then for an output the kind
  // of file found at the path, and last the extension. This string is used only to name the right
  // option in the errors.
  const char* option = output ? "--format" : "--input-format";
  const std::string valid = gwhost_format_names(output);
  // A given name settles the matter, so none of the tests on the path below are made.
  if (!name.empty()) {
    const GWHOST_FORMAT* f = gwhost_find_format(name);
    // A format with a null m_write can be read but not written, so it is refused as an output name
    // even though the lookup found it.
    if (!f || (output && !f->m_write)) {
      *error = "unknown " + std::string(output ? "output" : "input") + " format '" + name + "' for " + option +
               " (valid: " + valid + ")";
      return nullptr;
    }
    return f;
  }
  // Standard output gets gwn. Standard input gets k_by_content, whose function pointers are null:
  // callers compare against its address and must not call through it.
  if (path == "-") return output ? gwhost_find_format("gwn") : &k_by_content;
  if (output) {
    // A directory is no output; a device or a pipe has no extension and takes gwn like "-".
    std::error_code ec;
    // The overload with an error code does not throw. For a path that does not exist yet,
    // is_directory and exists are both false, so a new file goes on to its extension.
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(st)) {
      *error = path + ": is a directory, not an output file";
      return nullptr;
    }
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) return gwhost_find_format("gwn");
  }
  const GWHOST_FORMAT* f = gwhost_format_of_path(path);
  // An unknown extension is no error for an input, since the content decides when the netlist is
  // read. For an input without a format name this function therefore never returns null.
  if (!output) return f ? f : &k_by_content;
  if (!f || !f->m_write) {
    // Looks for the last dot or slash, so a dot in a directory name is not taken for an extension:
    // "out.d/net" stops at the slash and gives none, "out.d/net.v" gives ".v".
    size_t dot = path.find_last_of("./");
    std::string ext = dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : "";
    *error = path + ": cannot write " + (ext.empty() ? std::string("a file without an extension")
                                                    : "the format of extension '" + ext + "'") +
             " (writable: " + valid + "; or give " + option + ")";
    return nullptr;
  }
  return f;
}

// One run from settings to summary, in an order that matters. Settings, project options, formats
// and the output are checked before the netlist is read, so a mistake there is reported before the
// long work begins. Then come the rounds, the mapping and its optional steps, the output and the
// summary. The result is the exit status, 0, 1 or 2; exceptions pass through to main.
int run(const OPTIONS& o) {
  auto t0 = std::chrono::steady_clock::now();
  std::string err;
  // The ini files are loaded in the order given and the -D settings follow, so the command line is
  // applied last.
  for (const std::string& f : o.m_ini_files) {
    std::vector<CFG_INI_LINE> lines;
    if (!cfg_load_ini_file(f.c_str(), &err, &lines)) return fail(err);
    // A questionable key or value brings a warning with its file and line, but the run continues.
    for (const CFG_INI_LINE& l : lines) {
      const std::string warning = cfg_check_setting(l.m_key, l.m_value);
      if (!warning.empty())
        std::fprintf(stderr, "gwhost: warning: %s:%d: %s=%s: %s\n", gwhost_printable(f).c_str(), l.m_line,
                     gwhost_printable(l.m_key).c_str(), gwhost_printable(l.m_value).c_str(), warning.c_str());
    }
  }
  for (const std::string& s : o.m_settings)
    if (!cfg_parse_setting(s.c_str(), &err)) return fail("-D " + s + ": " + err);
  // The warnings come in a second pass, after each setting has been parsed and applied; a
  // malformed one has ended the run by then.
  for (const std::string& s : o.m_settings) warn_about_setting(s);

  CMP_FACADE_STANDIN facade(0, o.m_hierarchy);
  // The process's current facade while the library runs (what it looks up without a facade
  // argument, such as the options of instance names); the facade clears it when it goes.
  WCU_FACADE_UTIL::get_instance()->set_facade(&facade);
  // The LUT size is the option's if given, else the family's, else 6. A family of 4 without
  // --lut-size gives 4, and with --lut-size 6 gives 6.
  unsigned lut_size = 6;
  if (!o.m_family.empty()) {
    const RTL_FAMILY_TRAITS* fam = rtl_find_family_by_name(o.m_family.c_str());
    if (!fam) return fail("unknown device family '" + o.m_family + "' (see --list-families)");
    facade.set_device_family(fam->m_family);
    // A size of 0 in the table means that the family sets none, so the 6 stays.
    if (fam->m_lut_size) lut_size = fam->m_lut_size;
    // The family's logic, carry and PLM cells are written with masks of its LUT size; a netlist
    // database of smaller LUTs cannot hold them, and the rounds would build wrong cells.
    if (fam->m_lut_size && o.m_lut_size && static_cast<unsigned>(o.m_lut_size) < fam->m_lut_size && !o.m_convert)
      return fail("--lut-size " + std::to_string(o.m_lut_size) + " is below the LUT size " +
                  std::to_string(fam->m_lut_size) + " of " + fam->m_name +
                  ", whose cells the rounds build (a mapping of smaller LUTs: --convert --map)");
  }
  if (o.m_lut_size) lut_size = static_cast<unsigned>(o.m_lut_size);
  // A process-wide limit of the netlist database. It is set here, before the netlist is read, so
  // that the netlist is built under the size the whole run uses.
  CDB_LUTMASK::max_num_inputs = lut_size;
  for (const std::string& p : o.m_project_options) {
    // The host's own check comes first and the facade parses the option only when that check
    // passes; either one can end the run with its message.
    if (!gwhost_check_project_option(p, &err)) return fail("-P " + p + ": " + err);
    if (!facade.parse_project_option(p.c_str(), &err)) return fail("-P " + p + ": " + err);
  }
  // A conversion runs no script, so the script files named by ini keys are not checked for it.
  if (!o.m_convert && !gwhost_check_script_files(&err)) return fail(err);

  const GWHOST_FORMAT* in_format = choose_format(o.m_input, o.m_input_format, false, &err);
  if (!in_format) return fail(err);
  // Lives until run returns. A return through fail further down destroys it uncommitted, which
  // leaves the target file as it was.
  GWHOST_OUTPUT output;
  if (!o.m_output.empty()) {
    const GWHOST_FORMAT* out_format = choose_format(o.m_output, o.m_format, true, &err);
    if (!out_format) return fail(err);
    // Opened before the netlist is read, so a target that cannot be written is reported before the
    // time is spent on the rounds.
    if (!output.open(o.m_output, &err)) return fail(err);
  } else if (!o.m_format.empty()) {
    // Refused rather than ignored, since the format would have no effect.
    return fail("--format needs an output (-o FILE)");
  }
  // Messages and the summary go to standard error when the netlist goes to standard output.
  std::FILE* report = o.m_output == "-" ? stderr : stdout;

  if (!o.m_debug_log.empty()) {
    // errno is read right after the failed open, before another call can change it.
    if (!gen_debug_open(o.m_debug_log.c_str()))
      return fail("cannot open debug log " + o.m_debug_log + ": " + std::strerror(errno));
    gen_debug_set_level(o.m_debug_level);
  }

  // Helper processes of a parallel section are this program in its helper mode, with the same
  // project options (the ini settings, the family and the LUT size travel with the partitions).
  std::vector<std::string> helper_args;
  // The option and its value are passed as two separate words, so "-P 496=86" becomes "-P" and
  // "496=86".
  for (const std::string& p : o.m_project_options) {
    helper_args.push_back("-P");
    helper_args.push_back(p);
  }
  // Must be set before the rounds start, because a parallel section inside them launches the
  // helpers.
  sutil_parallel_set_helper_program(plat_self_path(), helper_args);

  // Null asks the reader to detect the format. The k_by_content placeholder is replaced here
  // because it has no read function.
  std::unique_ptr<CDB_SGATE_NETLIST> nl =
      gwhost_read_netlist(o.m_input, in_format == &k_by_content ? nullptr : in_format, o.m_top);
  // An empty answer means a valid netlist. The same check follows the rounds and each later step
  // that edits the netlist, so an error names the step that caused it.
  std::string problem = cdb_check_netlist(nl.get());
  if (!problem.empty()) return fail(o.m_input + ": invalid netlist: " + problem);
  // These extra demands come from the rounds, so a plain conversion is not held to them.
  if (!o.m_convert && !gwhost_check_round_input(nl.get(), &err)) return fail(o.m_input + ": " + err);

  SUMMARY summary;
  // The figures for "before" are taken now, because the rounds work on this same netlist.
  summary.m_before = cdb_count_nodes_by_kind(nl.get());
  summary.m_nodes_before = nl->get_node_count();
  summary.m_gates_before = nl->get_gate_count();

  CDB_SGATE_HIERARCHY hierarchy(o.m_hierarchy);
  // release() leaves nl null: from here on the netlist is reached through the hierarchy and nl
  // must not be used.
  hierarchy.set_netlist(nl.release());
  // The compilation report the passes write their tables to; printed after the messages.
  RDB_REPORT report_db;
  // Registers a local object as the current report, so the registration has to be withdrawn before
  // run ends.
  rdb_set_current_report(&report_db);
  // Stays true for a conversion, where no round can fail.
  bool ok = true;
  if (!o.m_convert) {
    GWHOST_WATCH_OPTIONS watch_options;
    // Rows cost a count per step, so they are kept only when the table will be printed.
    watch_options.m_step_rows = o.m_summary && o.m_step_table;
    // The deletion hook is worth installing only when there is a log to write the register names
    // to.
    watch_options.m_log_registers = gen_debug_is_open();
    // The progress line rewrites itself with carriage returns, which would clutter a file or a
    // pipe, so it is shown on a terminal only.
    if (!o.m_quiet && ::isatty(STDERR_FILENO)) watch_options.m_progress = stderr;
    GWHOST_WATCH watch(&hierarchy, watch_options);
    ok = gwhost_run_rounds(&facade, &hierarchy, o.m_passes, o.m_single_hier, &watch);
    // Called before the messages are printed, so that the progress line is gone from the terminal.
    // The rows survive it and are copied before the watch goes out of scope.
    watch.finish();
    summary.m_steps = watch.rows();
  }

  // Printed before the result is checked, so the messages are seen even when the netlist is then
  // refused.
  print_messages(report, o.m_quiet);
  // Withdraws the registration; the tables are still read below from report_db itself.
  rdb_set_current_report(nullptr);
  if (!o.m_quiet) {
    const std::string tables = report_db.get_current_folder()->to_text();
    std::fwrite(tables.data(), 1, tables.size(), report);
  }
  // Fetched again from the hierarchy, because a round may have replaced the netlist it was given.
  CDB_SGATE_NETLIST* result = hierarchy.get_netlist();
  problem = cdb_check_netlist(result);
  if (!problem.empty()) return fail("the rounds left an invalid netlist: " + problem);
  // The optional steps run in a fixed order whatever the order on the command line: move, BDD
  // cones, resynthesis. Each leaves its count in m_luts, which the next step takes as its figure
  // for "before".
  if (o.m_map) {
    map_to_luts(result, lut_size);
    problem = cdb_check_netlist(result);
    if (!problem.empty()) return fail("the LUT mapping left an invalid netlist: " + problem);
    summary.m_mapped = true;
    summary.m_lut_size = lut_size;
    summary.m_luts = map_count_luts(result);
    summary.m_unmapped = count_unmapped(result);
    if (o.m_move_critical) {
      summary.m_moved = true;
      // The count of the first mapping is saved here, since m_luts is overwritten after the move.
      summary.m_luts_before_move = summary.m_luts;
      // The rebuilt cones keep their LUTs (protected); the logic they leave is mapped again.
      if (gwhost_move_critical_signals(&hierarchy, &facade)) map_to_luts(result, lut_size);
      problem = cdb_check_netlist(result);
      if (!problem.empty()) return fail("the critical-signal move left an invalid netlist: " + problem);
      summary.m_luts = map_count_luts(result);
      summary.m_luts_after_move = summary.m_luts;
      summary.m_unmapped = count_unmapped(result);
    }
    if (o.m_bdd_cones) {
      summary.m_bdd_cones = true;
      // This is the count after the critical-signal move if there was one, else that of the first
      // mapping.
      summary.m_cone_luts_before = summary.m_luts.m_luts;
      summary.m_cone_cost_before = centi_ble(result, &facade);
      // Started after the pricing, so the time covers the export with the making and removing of
      // its records, but not the cost model.
      const auto c0 = std::chrono::steady_clock::now();
      // The export reads the mapper's records of the LUT outputs.
      result->set_info_functions_and_allocate(map_ftm_allocate_transient_info, map_ftm_delete_transient_info);
      opt_bdd_entry(result, &facade);
      // The records are needed by the export alone and are removed right after it; the steps that
      // follow run without them.
      result->reset_info_functions_and_delete();
      summary.m_cone_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
      problem = cdb_check_netlist(result);
      if (!problem.empty()) return fail("the BDD cone export left an invalid netlist: " + problem);
      summary.m_luts = map_count_luts(result);
      summary.m_cone_luts_after = summary.m_luts.m_luts;
      summary.m_cone_cost_after = centi_ble(result, &facade);
    }
    if (o.m_fsyn) {
      summary.m_fsyn = true;
      summary.m_fsyn_before = summary.m_luts;
      // The pass's debug level is an option read at load: -D settings count also without rounds.
      opt_reread_load_options();
      // Started after the options are read again, so only the resynthesis itself is timed.
      const auto f0 = std::chrono::steady_clock::now();
      opt_fsyn_resyn(result, &hierarchy, &facade);
      summary.m_fsyn_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
      problem = cdb_check_netlist(result);
      if (!problem.empty()) return fail("the timing-driven resynthesis left an invalid netlist: " + problem);
      summary.m_luts = summary.m_fsyn_after = map_count_luts(result);
    }
  }
  if (!o.m_output.empty()) {
    const GWHOST_FORMAT* out_format = choose_format(o.m_output, o.m_format, true, &err);
    // The whole netlist is first written to memory. If the writer throws, commit is never reached
    // and the target is left alone.
    std::ostringstream text;
    out_format->m_write(result, text, o.m_output, o.m_hierarchy);
    // The BLIF writer writes the operators and cells left by the mapping as gates: the summary
    // counts the LUTs and depth of the file as written.
    if (summary.m_mapped && std::string(out_format->m_name) == "blif") {
      // Counted from the very text that will be stored. Only the LUT, input and depth lines
      // change; the before and after figures of the move, the BDD cones and the resynthesis keep
      // the counts of the netlist in memory and may differ from these.
      const GWHOST_BLIF_COUNT written = gwhost_count_blif_luts(text.str());
      summary.m_luts.m_luts = written.m_luts;
      summary.m_luts.m_max_inputs = written.m_max_inputs;
      summary.m_luts.m_depth = written.m_depth;
    }
    // A failed write ends the run with status 2 and no summary, though the messages have already
    // been printed.
    if (!output.commit(text.str(), &err)) return fail(err);
  }
  // Covers the run from loading the ini files to the written output, but not the counting for the
  // summary.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (o.m_summary) {
    // Taken after the mapping and its optional steps, so the column shows the final netlist and
    // not just the effect of the rounds.
    summary.m_after = cdb_count_nodes_by_kind(result);
    summary.m_nodes_after = result->get_node_count();
    summary.m_gates_after = result->get_gate_count();
    summary.m_step_table = o.m_step_table;
    summary.m_step_table_all = o.m_step_table_all;
    summary.m_seconds = seconds;
    print_summary(report, summary);
  }
  // Closed before the write error is asked for, so that nothing more can be added to the log after
  // the question.
  gen_debug_close();
  if (const int log_error = gen_debug_write_error()) {
    // The run is done and its output written; the log it was asked for is not whole.
    std::fflush(report);
    std::fprintf(stderr, "gwhost: warning: debug log %s: write failed: %s; the log is incomplete\n",
                 o.m_debug_log.c_str(), std::strerror(log_error));
    // This status goes before the outcome of the rounds: with an incomplete log the result is 2
    // even when the rounds posted errors, which alone would give 1.
    return 2;
  }
  // Success needs both: no round reported failure, and no error message was posted. Warnings do
  // not change the status.
  return ok && msg_count_posted(MSG_POST_ERROR) == 0 ? 0 : 1;
}

// The reader handed to the equiv command. Without a format name the extension or the content
// decides, and choose_format cannot return null for such an input, so err needs no test. The empty
// string means that no top module is chosen.
std::unique_ptr<CDB_SGATE_NETLIST> read_for_equiv(const std::string& path) {
  std::string err;
  const GWHOST_FORMAT* format = choose_format(path, "", false, &err);
  return gwhost_read_netlist(path, format == &k_by_content ? nullptr : format, "");
}

}  // namespace

// Picks the mode from the command line and turns exceptions into exit statuses.
int main(int argc, char** argv) {
  // A write past the file-size limit fails with an error the program reports (and the output
  // is left as it was) instead of ending the process.
  plat_ignore_file_size_signal();
  try {
    // Recognised only as the first word and before normal parsing, because a helper has its own
    // arguments. Two entries are skipped, the program name and the mode word: with argc 4 the
    // helper gets 2 words.
    if (argc > 1 && !std::strcmp(argv[1], "parallel-helper")) return gwhost_run_helper(argc - 2, argv + 2);
    OPTIONS o;
    bool help = false;
    std::string error;
    if (!parse_args(argc, argv, o, &help, &error)) return fail(error);
    // parse_args returned early in this case, so the fields of o hold their defaults and must not
    // be acted on.
    if (help) {
      std::fputs(k_usage, stdout);
      return 0;
    }
    // When several of these requests are given, the first in this order is answered and the rest
    // are not: version, families, ini keys, project options.
    if (o.m_version) {
      std::printf("gwhost %s\n", GW_VERSION);
      return 0;
    }
    if (o.m_list_families) {
      print_families();
      return 0;
    }
    if (o.m_list_ini) {
      print_ini_registry();
      return 0;
    }
    if (o.m_list_project_options) {
      for (const std::string& line : gwhost_project_option_lines()) std::printf("%s\n", line.c_str());
      return 0;
    }
    if (o.m_equiv)
      return sim_equiv_command(o.m_equiv_a, o.m_equiv_b, std::cout, read_for_equiv);
    return run(o);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    // Has its own handler ahead of the general one, so an internal error ends with status 3 and
    // not with the 2 of fail. The text is printed as it stands, without the program name.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    // Other standard exceptions, such as those thrown while reading a netlist or by the standard
    // library, end here as status 2.
    return fail(e.what());
  }
}
