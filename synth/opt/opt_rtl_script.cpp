// The RTL script engine: the run of one script (pass objects, choice of rows, start and stop
// rows), script files, the modified script and the step report.
//
// process_script builds the pass objects that the steps share on its own frame, points the
// fields at them for the length of the run and destroys them in the reverse order when it
// returns. A nested run (a step that runs a script on a sub-netlist) has an RTL_SCRIPT of its own;
// the counts of the host's memory inferencers are saved, zeroed and restored around every run, so
// a nested run does not disturb the counts of the run that contains it.
#include "opt_rtl_script.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_profiler.h"
#include "mls_interface.h"
#include "msg_service.h"
#include "opt_counter.h"
#include "opt_dff_signal.h"
#include "opt_dsp.h"
#include "opt_dsp_wys.h"
#include "opt_mac.h"
#include "opt_msgs.h"
#include "opt_mux.h"
#include "opt_operator.h"
#include "opt_pending.h"
#include "opt_root.h"
#include "opt_rtl_odc.h"
#include "opt_rtl_script_int.h"
#include "opt_xor.h"
#include "rtl_dump.h"
#include "rtl_family_info.h"
#include "rtl_host_calls.h"
#include "sutil_delay_expert.h"
#include "sutil_inferencers.h"

static const char* const script_names[] = {
    "STANDARD",        "FASTER",      "FAST",         "WYSIWYG",    "WYS_PLUS",
    "WYS_PLUS_SUBNET", "MINIMAL",     "PTERM",        "REVISIT_PASS", "FINAL_PASS",
    "SINGLE_HIER",     "SINGLE_HIER_SIMGEN", "MUX_CONVERT", "FUNC_SIM", "FROM_ARRAY",
    "STRIP_LOGIC",     "SCRIPT_PARALLEL",
};

std::string rtl_script_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

long long rtl_script_now_seconds() { return static_cast<long long>(std::time(nullptr)); }

long long rtl_script_now_usec() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

RTL_SCRIPT::RTL_SCRIPT()
    : m_netlist(nullptr),
      m_elab_info(nullptr),
      m_facade(nullptr),
      m_hierarchy(nullptr),
      m_family_info(nullptr),
      m_operator(nullptr),
      m_adder(nullptr),
      m_odc(nullptr),
      m_xor_optimizer(nullptr),
      m_mux_xform(nullptr),
      m_dff_signal_ctx(nullptr),
      m_counter_inferencer(nullptr),
      m_ram_inferencer(infer_create_ram_inferencer()),
      m_rom_inferencer(infer_create_rom_inferencer()),
      m_mac_inferencer(nullptr),
      m_dsp_inferencer(nullptr),
      m_dsp_wys(nullptr),
      m_shift_reg_inferencer(infer_create_shift_reg_inferencer()),
      m_inference_msgs(nullptr),
      m_mls(nullptr),
      m_delay_expert(nullptr),
      m_skip_until_stop_parallel(0),
      m_parallel_start_usec(0),
      m_parallel_start_gates(0),
      m_loop_head(-1),
      m_loop_pass(0),
      m_sweep_after_each_step(0),
      m_in_flag_block(0),
      m_flag_value(0),
      m_which_script(0),
      m_run_flag(1),
      m_dazo_retry_ok(0),
      m_parallel_bins_open(0) {}

RTL_SCRIPT::~RTL_SCRIPT() {
  delete m_delay_expert;
  delete m_ram_inferencer;
  delete m_rom_inferencer;
  delete m_shift_reg_inferencer;
}

const char* RTL_SCRIPT::get_script_name(int which_script) {
  // A negative kind would index before the table; it is refused like one past its end.
  OPT_ASSERT(which_script >= 0);
  OPT_ASSERT(which_script < static_cast<int>(sizeof(script_names) / sizeof(script_names[0])));
  return script_names[which_script];
}

bool RTL_SCRIPT::step_matches(const RTL_SCRIPT_STEP& want, const RTL_SCRIPT_STEP& row) {
  if (!rtl_script_word_is(want.name, row.name)) return false;
  if (want.argument) {
    if (!row.argument || !rtl_script_word_is(want.argument, row.argument)) return false;
  }
  if (!want.qualifier) return true;
  return row.qualifier && rtl_script_word_is(want.qualifier, row.qualifier);
}

// ---------------------------------------------------------------------------------------------
// Script files
// ---------------------------------------------------------------------------------------------

namespace {

struct FILE_CLOSER {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FILE_PTR = std::unique_ptr<std::FILE, FILE_CLOSER>;

// A line whose first word starts with one of these bytes is a comment.
bool rtl_script_is_comment_start(unsigned char c) {
  return c == 0x10 || c == 0x13 || c == '/' || c == ';' || c == '#' || c == '-';
}

// Splits a line into at most three words; returns how many it found. A NUL byte ends the line.
int rtl_script_split_words(const char* piece, std::string words[3]) {
  int count = 0;
  const char* p = piece;
  while (*p && count < 3) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    words[count++].assign(start, static_cast<size_t>(p - start));
  }
  return count;
}

// Reads the rows of an open script file, stopping after one row past the limit. Lines are read
// whole (a line ends at "\n"; a "\r" before it is dropped); a row longer than
// RTL_SCRIPT_MAX_ROW_CHARS, a file that starts with a UTF-8 byte-order mark and a file of more
// than RTL_SCRIPT_MAX_FILE_BYTES bytes stop the reading with "<path>:<line>: <problem>" in
// *problem (a comment may be of any length within the size). Reading never holds more than one
// line of the file. False when a read failed.
bool rtl_script_read_rows(std::FILE* file, const char* path, std::vector<RTL_SCRIPT_FILE_ROW>& rows,
                          std::string* problem) {
  problem->clear();
  const std::string where = path ? path : "";
  std::string text;
  int line = 0;
  long long bytes = 0;
  bool end = false;
  while (!end && static_cast<int>(rows.size()) <= RTL_SCRIPT_MAX_FILE_ROWS) {
    text.clear();
    ++line;
    int c = 0;
    bool word_in_tail = false;  // a word starts past the part of the line kept
    while ((c = std::getc(file)) != EOF && c != '\n') {
      if (++bytes > RTL_SCRIPT_MAX_FILE_BYTES) break;
      // The line is kept up to one character past the row width: enough to tell a comment from
      // a row and an overlong row from a row.
      if (text.size() <= static_cast<size_t>(RTL_SCRIPT_MAX_ROW_CHARS))
        text.push_back(static_cast<char>(c));
      else if (c && !std::isspace(c))
        word_in_tail = true;
    }
    if (c == '\n') ++bytes;
    if (bytes > RTL_SCRIPT_MAX_FILE_BYTES) {
      *problem = rtl_script_format("%s:%d: the file is longer than %d bytes (1 MiB), the most a script file may hold",
                                   where.c_str(), line, RTL_SCRIPT_MAX_FILE_BYTES);
      return !std::ferror(file);
    }
    if (c == EOF) {
      end = true;
      if (text.empty()) break;
    }
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      *problem = rtl_script_format("%s:1: the file starts with a UTF-8 byte-order mark; save it without one",
                                   where.c_str());
      return !std::ferror(file);
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string words[3];
    const int count = rtl_script_split_words(text.c_str(), words);
    if (count == 0 && !word_in_tail) continue;
    if (count > 0 && rtl_script_is_comment_start(static_cast<unsigned char>(words[0][0]))) continue;
    if (text.size() > static_cast<size_t>(RTL_SCRIPT_MAX_ROW_CHARS)) {
      *problem = rtl_script_format("%s:%d: the row is longer than %d characters, the most a script row may hold",
                                   where.c_str(), line, RTL_SCRIPT_MAX_ROW_CHARS);
      return !std::ferror(file);
    }
    rows.push_back({std::move(words[0]), std::move(words[1]), std::move(words[2]), line});
  }
  if (problem->empty() && static_cast<int>(rows.size()) > RTL_SCRIPT_MAX_FILE_ROWS)
    *problem = rtl_script_format("%s:%d: more than %d rows, the most a script file may hold", where.c_str(),
                                 rows.back().m_line, RTL_SCRIPT_MAX_FILE_ROWS);
  return !std::ferror(file);
}

}  // namespace

bool rtl_script_scan_file(const char* path, std::vector<RTL_SCRIPT_FILE_ROW>* rows, std::string* problem) {
  rows->clear();
  std::string own;
  if (!problem) problem = &own;
  problem->clear();
  FILE_PTR file(std::fopen(path ? path : "", "rb"));
  return file && rtl_script_read_rows(file.get(), path, *rows, problem);
}

void rtl_script_read_file(const char* path, RTL_SCRIPT_FILE_ROWS& rows) {
  rows.m_words.clear();
  rows.m_rows.clear();
  FILE_PTR file(std::fopen(path ? path : "", "rb"));
  if (!file) {
    int error = errno;
    opt_debug("Fopen RTL script %s has failed", path ? path : "");
    opt_debug("Error code might be %s", std::strerror(error));
    OPT_INTERNAL_ERROR("Couldn't open RTL script file for read");
  }
  std::vector<RTL_SCRIPT_FILE_ROW> read;
  std::string problem;
  rtl_script_read_rows(file.get(), path, read, &problem);
  file.reset();
  if (static_cast<int>(read.size()) > RTL_SCRIPT_MAX_FILE_ROWS) {
    opt_debug("%s", problem.c_str());
    OPT_INTERNAL_ERROR("Script has too many steps.  Raise the limit");
  }
  if (!problem.empty()) OPT_INTERNAL_ERROR(problem.c_str());
  for (RTL_SCRIPT_FILE_ROW& row : read) {
    rows.m_words.push_back(std::move(row.m_name));
    rows.m_words.push_back(std::move(row.m_argument));
    rows.m_words.push_back(std::move(row.m_qualifier));
  }
  const size_t num_rows = read.size();
  rows.m_rows.reserve(num_rows);
  for (size_t i = 0; i < num_rows; ++i)
    rows.m_rows.push_back({rows.m_words[3 * i].c_str(), rows.m_words[3 * i + 1].c_str(),
                           rows.m_words[3 * i + 2].c_str()});
}

void RTL_SCRIPT::load_script_file(const char* path) {
  RTL_SCRIPT_FILE_ROWS rows;
  rtl_script_read_file(path, rows);
  const int num_rows = static_cast<int>(rows.m_rows.size());
  int index = 0;
  int steps_run = 0;
  while (index < num_rows) {
    if (!m_run_flag) break;
    const RTL_SCRIPT_STEP& row = rows.m_rows[static_cast<size_t>(index)];
    index = run_step(row.name, row.argument, row.qualifier, index, num_rows, steps_run);
    ++steps_run;
  }
  if (!m_run_flag && m_parallel_bins_open) {
    GEN_PROFILE_BINS::close("go_parallel");
    m_parallel_bins_open = 0;
  }
}

// A debug aid: the rows of `from` are written to `to` with two rows, drawn with the C library's
// generator seeded by the time, swapped (they may be the same row).
void RTL_SCRIPT::create_modified_script(const char* from, const char* to) {
  RTL_SCRIPT_FILE_ROWS rows;
  rtl_script_read_file(from, rows);
  const size_t num_rows = rows.m_rows.size();
  size_t i = 0, j = 0;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  if (num_rows > 0) {
    i = static_cast<size_t>(std::rand()) % num_rows;
    j = static_cast<size_t>(std::rand()) % num_rows;
  }
  FILE_PTR out(std::fopen(to ? to : "", "wb"));
  if (!out) OPT_INTERNAL_ERROR("Couldn't open RTL script file for write");
  for (size_t k = 0; k < num_rows; ++k) {
    size_t src = k == i ? j : (k == j ? i : k);
    const RTL_SCRIPT_STEP& row = rows.m_rows[src];
    std::fprintf(out.get(), "%s %s %s\n", row.name, row.argument, row.qualifier);
  }
}

// ---------------------------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------------------------

void RTL_SCRIPT::run_rows(const RTL_SCRIPT_STEP* rows, int num_rows,
                          const RTL_SCRIPT_STEP* start_step, const RTL_SCRIPT_STEP* stop_step) {
  int index = 0;
  int steps_run = 0;
  if (start_step) {
    // Rows before the start row are skipped, but the sweep setting they make still holds.
    while (index < num_rows && !step_matches(*start_step, rows[index])) {
      const RTL_SCRIPT_STEP& row = rows[index];
      if (rtl_script_word_is(row.name, "sweep_after_each_step")) {
        RTL_STEP_STATS stats;
        int next_index = index + 1;
        run_control_step(row.name, row.argument, row.qualifier, index, next_index, stats);
      }
      ++index;
    }
    if (index >= num_rows) OPT_INTERNAL_ERROR("Starting script step not found.");
    steps_run = index;
  }
  bool previous_was_stop = false;
  while (index < num_rows) {
    if (!m_run_flag) break;
    if (previous_was_stop) break;
    const RTL_SCRIPT_STEP& row = rows[index];
    previous_was_stop = stop_step && step_matches(*stop_step, row);
    index = run_step(row.name, row.argument, row.qualifier, index, num_rows, steps_run);
    ++steps_run;
  }
}

namespace {

struct RTL_SCRIPT_KIND_INFO {
  const char* m_loading_line;
  const char* m_ini_key;
  RTL_SCRIPT_TABLE_ID m_table;
};

// Indexed by RTL_SCRIPT_KIND. SCRIPT_STANDARD picks its table at run time; SCRIPT_FROM_ARRAY
// has none.
const RTL_SCRIPT_KIND_INFO rtl_script_kinds[] = {
    {"Loading SCRIPT_STANDARD", "rtl_script_standard", RTL_TABLE_STANDARD},
    {"Loading SCRIPT_FASTER", "rtl_script_faster", RTL_TABLE_FASTER},
    {"Loading SCRIPT_FAST", "rtl_script_fast", RTL_TABLE_FAST},
    {"Loading SCRIPT_WYSIWYG", "rtl_script_wysiwyg", RTL_TABLE_WYSIWYG},
    {"Loading SCRIPT_WYSIWYG_PLUS", "rtl_script_wysiwyg_plus", RTL_TABLE_WYS_PLUS},
    {"Loading SCRIPT_WYSIWYG_PLUS_SUBNET", "rtl_script_wysiwyg_plus_subnet", RTL_TABLE_WYS_PLUS_SUBNET},
    {"Loading SCRIPT_MINIMAL", "rtl_script_minimal", RTL_TABLE_MINIMAL},
    {"Loading SCRIPT_PTERM", "rtl_script_pterm", RTL_TABLE_PTERM},
    {"Loading SCRIPT_REVISIT_PASS", "rtl_script_revisit_pass", RTL_TABLE_REVISIT_PASS},
    {"Loading SCRIPT_FINAL_PASS", "rtl_script_final_pass", RTL_TABLE_FINAL_PASS},
    {"Loading SCRIPT_SINGLE_HIER", "rtl_script_single_hier", RTL_TABLE_SINGLE_HIER},
    {"Loading SCRIPT_SINGLE_HIER_SIMGEN", "rtl_script_single_hier_simgen", RTL_TABLE_SINGLE_HIER_SIMGEN},
    {"Loading script SCRIPT_MUX_CONVERSION", "rtl_script_mux_conversion", RTL_TABLE_MUX_CONVERT},
    {"Loading SCRIPT_FUNC_SIM", "rtl_script_func_sim", RTL_TABLE_FUNC_SIM},
    {"Loading script passed as parameter", "rtl_script_array", RTL_TABLE_COUNT},
    {"Loading SCRIPT_STRIP_LOGIC", "rtl_script_strip_logic", RTL_TABLE_STRIP_LOGIC},
    {"Loading SCRIPT_PARALLEL", "rtl_script_parallel", RTL_TABLE_PARALLEL},
};
static_assert(sizeof(rtl_script_kinds) / sizeof(rtl_script_kinds[0]) ==
              sizeof(script_names) / sizeof(script_names[0]));
static_assert(sizeof(rtl_script_kinds) / sizeof(rtl_script_kinds[0]) == RTL_SCRIPT_KIND_COUNT);

// Saves the counts of the host inferencers and zeroes them for a run; restores them afterwards.
struct RTL_SCRIPT_INFERENCE_COUNTS {
  unsigned m_rtl_ram_blocks = 0;
  unsigned m_vrfx_ram_blocks = 0;
  unsigned m_rom_blocks = 0;
  unsigned m_shift_regs = 0;

  void save_and_zero(INFER_RAM_INFERENCER* ram, INFER_ROM_INFERENCER* rom,
                     INFER_SHIFT_REG_INFERENCER* shift) {
    m_rtl_ram_blocks = ram->get_rtl_ram_block_count();
    m_vrfx_ram_blocks = ram->get_vrfx_ram_block_count();
    m_rom_blocks = rom->get_rom_block_count();
    m_shift_regs = shift->get_shift_reg_count();
    ram->set_rtl_ram_block_count(0);
    ram->set_vrfx_ram_block_count(0);
    rom->set_rom_block_count(0);
    shift->set_shift_reg_count(0);
  }
  void restore(INFER_RAM_INFERENCER* ram, INFER_ROM_INFERENCER* rom,
               INFER_SHIFT_REG_INFERENCER* shift) const {
    ram->set_rtl_ram_block_count(m_rtl_ram_blocks);
    ram->set_vrfx_ram_block_count(m_vrfx_ram_blocks);
    rom->set_rom_block_count(m_rom_blocks);
    shift->set_shift_reg_count(m_shift_regs);
  }
};

// Writes the step report "<kind name>.script": one line per canned or caller's row, none for a
// file script. A file that cannot be opened is skipped.
void rtl_script_write_step_report(const char* kind_name, const RTL_SCRIPT_STEP* rows, int num_rows) {
  std::string file_name = std::string(kind_name) + ".script";
  FILE_PTR out(std::fopen(file_name.c_str(), "wb"));
  if (!out) return;
  for (int i = 0; i < num_rows; ++i)
    std::fprintf(out.get(), "%s %s %s\n", rows[i].name ? rows[i].name : "",
                 rows[i].argument ? rows[i].argument : "", rows[i].qualifier ? rows[i].qualifier : "");
}

}  // namespace

const char* rtl_script_ini_key(int which_script) {
  OPT_ASSERT(which_script >= 0 && which_script < RTL_SCRIPT_KIND_COUNT);
  return rtl_script_kinds[which_script].m_ini_key;
}

bool RTL_SCRIPT::process_script(CDB_SGATE_NETLIST* netlist, CDB_SGATE_HIERARCHY* hierarchy,
                                BASEX_ELABORATE_INFO* elab_info, CMP_FACADE* facade,
                                RTL_SCRIPT_KIND which_script, const RTL_SCRIPT_STEP* script_array,
                                int num_steps, const RTL_SCRIPT_STEP* start_step,
                                const RTL_SCRIPT_STEP* stop_step) {
  GEN_PROFILER scope("OPT", "RTL_SCRIPT::process_script");

  // The pass objects of the run, in the order they are built; they go in the reverse order.
  RTL_OPERATOR rtl_operator;
  RTL_ADDER adder(hierarchy, facade);
  RTL_ODC odc(facade);
  OPT_XOR_OPTIMIZER xor_optimizer(netlist, hierarchy, facade);
  RTL_FAMILY_INFO family_info(facade);
  OPT_MUX_XFORM mux_xform{};
  OPT_DFF_SIGNAL_CTX dff_signal_ctx(facade);
  OPT_COUNTER_INFERENCER counter_inferencer;
  OPT_MAC_INFERENCER mac_inferencer;
  mac_inferencer.m_num_mult_accums = 0;
  mac_inferencer.m_num_mult_adds = 0;
  OPT_DSP_INFERENCER dsp_inferencer;
  // The DSP WYSIWYG step fills this state in itself; it lives for the run like the others, so
  // the step never works on a missing object.
  OPT_DSP_WYS dsp_wys;
  std::vector<MSG_POST*> inference_msgs;
  MLS_INTERFACE mls;
  const std::string modified_file = cfg_get_value("rtl_script_modified");
  const bool report_steps = cfg_is_on("rtl_report_steps", false);

  m_netlist = netlist;
  m_hierarchy = hierarchy;
  m_elab_info = elab_info;
  m_facade = facade;
  m_which_script = static_cast<uint32_t>(which_script);
  m_sweep_after_each_step = 0;
  m_skip_until_stop_parallel = 0;
  m_parallel_start_usec = -1;
  m_parallel_start_gates = -1;
  rtl_operator.m_fam_info = &family_info;
  rtl_operator.m_hierarchy = hierarchy;
  m_family_info = &family_info;
  m_operator = &rtl_operator;
  m_adder = &adder;
  m_odc = &odc;
  m_xor_optimizer = &xor_optimizer;
  m_mux_xform = &mux_xform;
  m_dff_signal_ctx = &dff_signal_ctx;
  m_counter_inferencer = &counter_inferencer;
  m_mac_inferencer = &mac_inferencer;
  m_dsp_inferencer = &dsp_inferencer;
  m_dsp_wys = &dsp_wys;
  m_inference_msgs = &inference_msgs;

  sutil_create_generate_string_name_mutex();

  m_ram_inferencer->set_single_hierarchy_mode(false);
  RTL_SCRIPT_INFERENCE_COUNTS saved_counts;
  saved_counts.save_and_zero(m_ram_inferencer, m_rom_inferencer, m_shift_reg_inferencer);

  SUTIL_SMT_EXPERIMENT_BUS bus_helper(netlist);
  sutil_set_netlist_dumper(rtl_dump_sgate_netlist);
  mls.get_ready(netlist, hierarchy, facade, opt_get_mls_helpers());
  m_mls = &mls;
  const bool parallel_at_start = cdb_sgate_synthesis_is_running_in_parallel();
  const uint32_t saved_name_id = parallel_at_start ? sutil_get_max_name_id(netlist) : 0;

  // The rows of the run.
  if (static_cast<int>(which_script) < 0 || static_cast<int>(which_script) > SCRIPT_PARALLEL)
    OPT_INTERNAL_ERROR("Unrecognized RTL script selected");
  const RTL_SCRIPT_KIND_INFO& kind = rtl_script_kinds[which_script];
  if (which_script == SCRIPT_FROM_ARRAY)
    opt_debug("%s", kind.m_loading_line);
  else
    opt_debug_level(3, "%s", kind.m_loading_line);
  const std::string script_file = cfg_get_value(kind.m_ini_key);
  const bool use_file = !script_file.empty();
  const RTL_SCRIPT_STEP* rows = nullptr;
  int num_rows = 0;
  switch (which_script) {
    case SCRIPT_STANDARD: {
      if (cfg_is_on("opt_smt_bus_before_rtl", false)) {
        bus_helper.identify_buses();
        bus_helper.write_report("pre_rtl.rpt");
      }
      opt_debug_greeting();
      if (cfg_is_on("opt_coco_wrapper", false))
        dump_module_inst_guess(netlist, facade ? facade->get_design_name() : "");
      RTL_SCRIPT_TABLE_ID table = RTL_TABLE_STANDARD;
      if (cfg_is_on("synth_faster", false) || cfg_is_on("rtl_script_mimic_old", false)) {
        table = RTL_TABLE_FASTER;
      } else if (family_info.is_28nm_or_newer() && !cfg_is_on("rtl_use_super_standard", false)) {
        opt_debug_level(3, "Using SCRIPT_PARALLEL for new families");
        table = RTL_TABLE_PARALLEL;
      }
      rows = rtl_script_table(table).m_rows;
      num_rows = rtl_script_table(table).m_num_rows;
      break;
    }
    case SCRIPT_FROM_ARRAY:
      if (!(script_array != nullptr && num_steps > 0))
        OPT_INTERNAL_ERROR("script_array != 0 && num_steps > 0");
      rows = script_array;
      num_rows = num_steps;
      break;
    default:
      rows = rtl_script_table(kind.m_table).m_rows;
      num_rows = rtl_script_table(kind.m_table).m_num_rows;
      if (!use_file && (which_script == SCRIPT_SINGLE_HIER || which_script == SCRIPT_SINGLE_HIER_SIMGEN))
        m_ram_inferencer->set_single_hierarchy_mode(true);
      break;
  }

  if (!use_file) {
    opt_debug_level(3, "Using a canned script (%d lines)", num_rows);
    run_rows(rows, num_rows, start_step, stop_step);
  } else {
    rows = nullptr;
    num_rows = 0;
    if (!modified_file.empty()) {
      opt_debug("Create modified script %s from %s", modified_file.c_str(), script_file.c_str());
      create_modified_script(script_file.c_str(), modified_file.c_str());
      opt_debug("Loading script from file %s", modified_file.c_str());
      load_script_file(modified_file.c_str());
    } else {
      opt_debug("Loading script from file %s", script_file.c_str());
      load_script_file(script_file.c_str());
    }
  }

  if (!m_run_flag && m_parallel_bins_open) {
    GEN_PROFILE_BINS::close("go_parallel");
    m_parallel_bins_open = 0;
  }
  if (m_in_flag_block) OPT_INTERNAL_ERROR("!m_in_flag_block");

  if (report_steps) rtl_script_write_step_report(get_script_name(which_script), rows, num_rows);

  mls.clean_up();
  saved_counts.restore(m_ram_inferencer, m_rom_inferencer, m_shift_reg_inferencer);
  if (parallel_at_start && cdb_sgate_synthesis_is_running_in_parallel())
    sutil_check_name_ids(netlist, saved_name_id);

  // The inference report hands the messages of the list to its summary message and empties the
  // list; messages it did not take (no report ran) are freed here rather than lost.
  for (MSG_POST* msg : inference_msgs) delete msg;
  inference_msgs.clear();

  m_mls = nullptr;
  m_inference_msgs = nullptr;
  m_dsp_wys = nullptr;
  m_dsp_inferencer = nullptr;
  m_mac_inferencer = nullptr;
  m_counter_inferencer = nullptr;
  m_dff_signal_ctx = nullptr;
  m_mux_xform = nullptr;
  m_family_info = nullptr;
  m_xor_optimizer = nullptr;
  m_odc = nullptr;
  m_adder = nullptr;
  m_operator = nullptr;
  return m_run_flag;
}
