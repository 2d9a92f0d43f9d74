// The XOR factoring engine: a list of XOR gates as a 0/1 matrix (one row per XOR output, one column
// per input driver), divisors (small sets of columns whose XOR several rows can share) found among
// the rows and among random intersections of rows, each best divisor built as a helper XOR gate
// or parity LUT and substituted into every row where it saves inputs; at the end the XOR gates
// are rewired to their final rows.
//
// Because x XOR x = 0 a row that holds all but some columns of a divisor still uses it by also
// reading the missing columns: a row r becomes r XOR D XOR {h} for helper h = XOR(D), which keeps
// its function. A row whose XOR output lies in the fan-in of a divisor column never receives
// that divisor, so no rewrite closes a combinational loop.
//
// Reads convert_to_lut, xor_max_divs, xor_num_random_iters, xor_random_seed, rtl_xor_verbose,
// xor_factor_small_gate, xor_exclude_self_extraction, xor_provide_initial, xor_ignore_depth,
// xor_ignore_hier_id and the presets xor_quarl and xor_quarl_cmp. Cost per cycle: at most the
// number of rows plus xor_num_random_iters candidates, each scored against every row.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_xor.h"
#include "sutil_decsel.h"
#include "sutil_netlist.h"
#include "sutil_ops.h"

namespace {

constexpr uint32_t k_end_of_div = 4294967295u;
constexpr uint32_t k_grow_words = 100;

void require(bool cond, const char* text) {
  if (!cond) MSG_INTERNAL_ERROR::report(text, "OPT", __FILE__, __LINE__);
}

bool is_register(const CDB_SGATE_NODE* n) {
  if (sutil_is_a_dff(n)) return true;
  return n->is_wysiwyg() && static_cast<const CDB_SGATE_WYSIWYG*>(n)->is_ff();
}

// The number between the brackets of a pin path ("d[12]" gives 12); false without one.
bool bracket_number(const std::string& path, int* number) {
  const size_t open = path.find('[');
  if (open == std::string::npos) return false;
  const size_t close = path.find(']', open + 1);
  if (close == std::string::npos) return false;
  return std::sscanf(path.substr(open + 1, close - open - 1).c_str(), "%d", number) == 1;
}

}  // namespace

OPT_XOR_FACTOR_ENGINE::OPT_XOR_FACTOR_ENGINE(std::vector<CDB_SGATE_OTERM*>* xor_list, uint32_t hier_id,
                                             CMP_FACADE* facade, CDB_SGATE_HIERARCHY* hierarchy,
                                             CDB_SGATE_NETLIST* netlist)
    : m_xor_list(xor_list),
      m_max_helper_inputs(CDB_LUTMASK::max_num_inputs),
      m_max_final_inputs(CDB_LUTMASK::max_num_inputs),
      m_hier_id(hier_id),
      m_facade(facade),
      m_hierarchy(hierarchy),
      m_netlist(netlist) {
  read_options();
  m_col_level.clear();
  m_word_bits = 64;
  m_word_mask = 63;
  build_matrix();
  build_connectivity();
}

OPT_XOR_FACTOR_ENGINE::~OPT_XOR_FACTOR_ENGINE() = default;

void OPT_XOR_FACTOR_ENGINE::read_options() {
  if (cfg_is_on("convert_to_lut")) m_convert_to_lut = true;
  if (int v = cfg_get_int_value("xor_max_divs", 0); v > 0) m_max_divs = static_cast<uint32_t>(v);
  if (int v = cfg_get_int_value("xor_num_random_iters", 0); v > 0) m_num_random_iters = static_cast<uint32_t>(v);
  if (int v = cfg_get_int_value("xor_random_seed", 0); v > 0) m_random_seed = static_cast<uint32_t>(v);
  if (opt_load_options().m_rtl_verbose) m_verbose = true;
  if (cfg_is_on("rtl_xor_verbose")) m_xor_verbose = true;
  if (cfg_is_on("xor_factor_small_gate")) m_factor_small_gate = true;
  if (cfg_is_on("xor_exclude_self_extraction")) m_exclude_self_extraction = true;
  if (cfg_is_on("xor_provide_initial")) m_provide_initial = true;
  if (cfg_is_on("xor_ignore_depth")) m_ignore_depth = true;
  if (cfg_is_on("xor_ignore_hier_id")) m_ignore_hier_id = true;
  const bool quarl = cfg_is_on("xor_quarl");
  const bool quarl_cmp = cfg_is_on("xor_quarl_cmp");
  if (quarl || quarl_cmp) {
    m_factor_small_gate = false;
    m_exclude_self_extraction = false;
    m_provide_initial = true;
    m_ignore_depth = true;
  }
  if (quarl) opt_debug_level(3, "Quarl's original algorithm:");
  if (quarl_cmp) {
    m_parse_pin_names = true;
    m_cmp_mode = true;
    m_convert_to_lut = true;
  }
}

// A driver keeps its column. A new column is the next free one; while the matrix is built with
// pin names parsed, it is the number in the driver's pin name instead (offset by the row count
// for names starting with 'd') when that number is free and inside the rows, else the next free.
uint32_t OPT_XOR_FACTOR_ENGINE::register_column(CDB_SGATE_OTERM* oterm, bool building, bool* is_new) {
  if (const unsigned* c = m_col_of_oterm.find(oterm)) {
    *is_new = false;
    return *c;
  }
  *is_new = true;
  uint32_t col = m_next_col;
  while (col >= m_row_words * m_word_bits) {
    for (std::vector<uint64_t>& row : m_rows) row.resize(row.size() + k_grow_words, 0);
    m_row_words += k_grow_words;
    m_col_level.resize(size_t(m_row_words) * m_word_bits, 0);
  }
  if (building && m_parse_pin_names) {
    const std::string path = oterm->get_my_node()->get_string_hpath();
    int number = 0;
    if (bracket_number(path, &number)) {
      long long wanted = number;
      if (!path.empty() && path[0] == 'd') wanted += m_num_rows;
      if (wanted >= 0 && wanted < static_cast<long long>(m_row_words) * m_word_bits &&
          !m_oterm_of_col.find(static_cast<unsigned>(wanted)))
        col = static_cast<uint32_t>(wanted);
    }
    if (m_xor_verbose) {
      opt_debug_level(3, "oterm: %s", path.c_str());
      opt_debug_level(3, "input: %d ", static_cast<int>(col));
    }
  }
  m_col_of_oterm[oterm] = col;
  m_oterm_of_col[col] = oterm;
  m_next_col = std::max(m_next_col, col + 1);
  return col;
}

void OPT_XOR_FACTOR_ENGINE::build_matrix() {
  m_rows.clear();
  m_row_inputs.clear();
  m_row_parity.clear();
  m_col_level.clear();
  m_col_of_oterm.clear();
  m_oterm_of_col.clear();
  m_row_of_oterm.clear();
  m_oterm_of_row.clear();
  m_row_words = 0;
  m_next_col = 0;
  m_num_rows = static_cast<uint32_t>(m_xor_list->size());
  m_rows.assign(m_num_rows, std::vector<uint64_t>());
  m_row_parity.assign(m_num_rows, false);
  for (uint32_t r = 0; r < m_num_rows; ++r) {
    m_row_inputs.push_back(std::make_unique<std::set<uint32_t>>());
    CDB_SGATE_OTERM* out = (*m_xor_list)[r];
    m_row_of_oterm[out] = r;
    m_oterm_of_row[r] = out;
    std::set<uint32_t>& set = *m_row_inputs[r];
    for (CDB_SGATE_ITERM* t : out->get_my_node()->iterms()) {
      if (!t) continue;
      require(!t->is_vcc(), "!iterm->is_vcc()");
      CDB_SGATE_OTERM* src = t->get_source();
      if (!src) continue;
      bool is_new = false;
      const uint32_t c = register_column(src, true, &is_new);
      src->set_aux2(is_new ? m_hier_id : 0);
      // The matrix holds drivers only: an inverted input inverts the row's value instead.
      if (t->is_inverted()) m_row_parity[r] = !m_row_parity[r];
      // Two inputs from one driver cancel.
      m_rows[r][c >> 6] ^= uint64_t(1) << (c & m_word_mask);
      if (!set.erase(c)) set.insert(c);
    }
  }
  m_num_cols = m_num_orig_cols = m_next_col;
  if (m_xor_verbose)
    for (uint32_t c = 0; c < m_num_cols; ++c)
      if (single_use(c)) opt_debug_level(3, "Input(%d) is occupied by only one xor", static_cast<int>(c));
}

// For each column, the rows whose XOR lies in the combinational fan-in of its driver (the driver
// included); registers and pins end the walk.
void OPT_XOR_FACTOR_ENGINE::build_connectivity() {
  m_col_feeding_rows.clear();
  m_vec_connected_input_set.clear();
  for (uint32_t c = 0; c < m_num_cols; ++c) m_col_feeding_rows.push_back(std::make_unique<std::set<uint32_t>>());
  for (uint32_t r = 0; r < m_num_rows; ++r) m_vec_connected_input_set.push_back(std::make_unique<std::set<uint32_t>>());
  std::vector<CDB_SGATE_NODE*> visited;
  for (uint32_t c = 0; c < m_num_cols; ++c) {
    CDB_SGATE_OTERM* const* driver = m_oterm_of_col.find(c);
    if (!driver || !*driver) continue;
    CDB_SGATE_NODE* start = (*driver)->get_my_node();
    if (sutil_is_a_pin(start) || is_register(start)) continue;
    visited.clear();
    auto visit = [&](CDB_SGATE_NODE* n) {
      CDB_SGATE_OTERM* mark = n->get_output_term(0);
      if (!mark || mark->get_aux() == 1) return;
      mark->set_aux(1);
      visited.push_back(n);
    };
    visit(start);
    for (size_t k = 0; k < visited.size(); ++k) {
      CDB_SGATE_NODE* n = visited[k];
      // Every row met counts, whatever its hierarchy: a row left out could be handed a divisor
      // that its own output feeds.
      if (sutil_is_a_xor(n))
        if (const unsigned* s = m_row_of_oterm.find(n->get_output_term(0))) {
          require(*s < m_vec_connected_input_set.size(), "output < m_vec_connected_input_set.size()");
          m_col_feeding_rows[c]->insert(*s);
          m_vec_connected_input_set[*s]->insert(c);
        }
      for (CDB_SGATE_ITERM* t : n->iterms()) {
        if (!t || !t->get_source()) continue;
        CDB_SGATE_NODE* m = t->get_source()->get_my_node();
        if (sutil_is_a_pin(m) || is_register(m)) continue;
        visit(m);
      }
    }
    for (CDB_SGATE_NODE* n : visited) n->get_output_term(0)->set_aux(0);
  }
}

bool OPT_XOR_FACTOR_ENGINE::single_use(uint32_t col) const {
  CDB_SGATE_OTERM* const* o = m_oterm_of_col.find(col);
  return o && *o && (*o)->get_aux2() == m_hier_id;
}

bool OPT_XOR_FACTOR_ENGINE::row_counts(uint32_t row) const {
  return m_factor_small_gate || m_row_inputs[row]->size() > m_max_helper_inputs;
}

int OPT_XOR_FACTOR_ENGINE::score(uint32_t row, const std::vector<uint32_t>& div) const {
  int s = 0;
  for (uint32_t c : div) s += row_has(row, c) ? 1 : -1;
  return s;
}

void OPT_XOR_FACTOR_ENGINE::reset_best() {
  m_best_gain = 0;
  m_best_div_size = 2147483647;
  m_best_div_depth = 2147483647;
  m_best_div.assign(m_max_helper_inputs + 1, k_end_of_div);
  m_best_forbidden_rows.reset();
}

void OPT_XOR_FACTOR_ENGINE::evaluate(const std::vector<uint32_t>& div) {
  if (div.empty()) return;
  auto forbidden = [&](uint32_t r) {
    for (uint32_t c : div)
      if (m_col_feeding_rows[c]->count(r)) return true;
    return false;
  };
  int gain = 0;
  for (uint32_t r = 0; r < m_num_rows; ++r) {
    if (!row_counts(r)) continue;
    const int s = score(r, div);
    if (s > 1 && !forbidden(r)) gain += s - 1;
  }
  if (m_exclude_self_extraction) gain -= static_cast<int>(div.size());
  if (gain < 1) return;
  int depth = 0;
  for (uint32_t c : div) depth = std::max(depth, static_cast<int>(m_col_level[c]));
  depth += 1;
  const int size = static_cast<int>(div.size());
  const bool shallower = !m_ignore_depth && gain == m_best_gain && depth < m_best_div_depth;
  if (!(gain > m_best_gain || (gain == m_best_gain && size < m_best_div_size) || shallower)) return;
  if (m_xor_verbose && shallower) {
    opt_debug_level(3, "Best divisor: Better logic depth with same gain!");
    opt_debug_level(3, "depth:%d < m_best_div_depth:%d", depth, m_best_div_depth);
  }
  m_best_gain = gain;
  m_best_div_size = size;
  m_best_div_depth = depth;
  m_best_div.assign(m_max_helper_inputs + 1, k_end_of_div);
  std::copy(div.begin(), div.end(), m_best_div.begin());
  auto rows = std::make_unique<std::set<uint32_t>>();
  for (uint32_t c : div) rows->insert(m_col_feeding_rows[c]->begin(), m_col_feeding_rows[c]->end());
  m_best_forbidden_rows = std::move(rows);
}

void OPT_XOR_FACTOR_ENGINE::evaluate_bits(const std::vector<uint64_t>& bits) {
  std::vector<uint32_t> div;
  for (uint32_t w = 0; w < bits.size() && div.size() < m_max_helper_inputs; ++w) {
    for (uint64_t word = bits[w]; word && div.size() < m_max_helper_inputs; word &= word - 1) {
      const uint32_t c = w * m_word_bits + static_cast<uint32_t>(std::countr_zero(word));
      if (c >= m_num_cols) break;
      if (!single_use(c)) div.push_back(c);
    }
  }
  evaluate(div);
}

void OPT_XOR_FACTOR_ENGINE::initial_candidates() {
  std::vector<uint32_t> div;
  for (uint32_t r = 0; r < m_num_rows; ++r) {
    div.clear();
    for (uint32_t c : *m_row_inputs[r]) {
      if (div.size() >= m_max_helper_inputs) break;
      if (!single_use(c)) div.push_back(c);
    }
    evaluate(div);
  }
}

uint32_t OPT_XOR_FACTOR_ENGINE::random_row() {
  m_random_seed = 1u - m_random_seed * 1403630843u;
  return static_cast<uint32_t>((uint64_t(m_random_seed) * m_num_rows) >> 32);
}

void OPT_XOR_FACTOR_ENGINE::random_candidates() {
  std::vector<uint64_t> scratch(m_row_words, 0);
  for (uint32_t it = 0; it < m_num_random_iters; ++it) {
    uint32_t count = 0;
    for (uint64_t w : scratch) count += static_cast<uint32_t>(std::popcount(w));
    if (count <= m_max_helper_inputs) scratch = m_rows[random_row()];
    const std::vector<uint64_t>& other = m_rows[random_row()];
    for (uint32_t w = 0; w < m_row_words; ++w) scratch[w] &= other[w];
    evaluate_bits(scratch);
  }
}

CDB_SGATE_OTERM* OPT_XOR_FACTOR_ENGINE::new_parity_lut(const std::vector<CDB_SGATE_OTERM*>& drivers,
                                                       const CDB_SGATE_NODE* naming) {
  const unsigned n = static_cast<unsigned>(drivers.size());
  require(n > 0, "num_ins > 0");
  require(n <= CDB_LUTMASK::max_num_inputs, "num_ins <= CDB_LUTMASK::max_num_inputs");
  CDB_LUTMASK mask = CDB_LUTMASK::get_gnd_mask(n);
  for (unsigned i = 0; i < n; ++i) mask = mask ^ CDB_LUTMASK::imask(n, i);
  auto* lut = new CDB_SGATE_LUT(nullptr, mask);
  m_netlist->add_node(lut);
  sutil_create_synthesized_name(lut, naming, "lut");
  for (unsigned i = 0; i < n; ++i) {
    CDB_SGATE_ITERM* t = lut->create_input_term();
    require(drivers[i] != nullptr, "oterm");
    drivers[i]->insert_fanout(t);
    require(cdb_is_connected(t), "cdb_is_connected (iterm)");
  }
  return lut->get_output_term(0);
}

void OPT_XOR_FACTOR_ENGINE::apply_best() {
  std::vector<uint32_t> div;
  for (uint32_t c : m_best_div) {
    if (c == k_end_of_div) break;
    div.push_back(c);
  }
  std::vector<CDB_SGATE_OTERM*> drivers;
  for (uint32_t c : div) {
    CDB_SGATE_OTERM* const* o = m_oterm_of_col.find(c);
    if (!o || !*o) {
      opt_debug("Warning: no oterm found for input %d.", static_cast<int>(c));
      continue;
    }
    drivers.push_back(*o);
  }
  const CDB_SGATE_NODE* naming = m_xor_list->front()->get_my_node();
  CDB_SGATE_OTERM* helper = nullptr;
  if (!m_convert_to_lut) {
    CDB_SGATE_COMB* g = sutil_create_new_comb(m_netlist, naming, CDB_COMB_XOR);
    for (CDB_SGATE_OTERM* o : drivers) sutil_insert_comb_fanin(g, o, false);
    helper = g->get_output_term(0);
  } else {
    helper = new_parity_lut(drivers, naming);
    if (m_xor_verbose) opt_debug_level(3, "Created helper LUT %s", helper->get_my_node()->get_debug_name().c_str());
  }
  bool is_new = false;
  const uint32_t h = register_column(helper, false, &is_new);
  m_num_cols = m_next_col;
  while (m_col_feeding_rows.size() < m_num_cols) m_col_feeding_rows.push_back(std::make_unique<std::set<uint32_t>>());
  m_col_level[h] = static_cast<uint32_t>(m_best_div_depth);
  std::unique_ptr<std::set<uint32_t>> forbidden = std::move(m_best_forbidden_rows);
  if (!forbidden) forbidden = std::make_unique<std::set<uint32_t>>();
  for (uint32_t c : div)
    for (uint32_t s : *m_col_feeding_rows[c]) m_vec_connected_input_set[s]->insert(h);
  for (uint32_t r = 0; r < m_num_rows; ++r) {
    if (forbidden->count(r) || !row_counts(r) || score(r, div) < 2) continue;
    std::set<uint32_t>& set = *m_row_inputs[r];
    for (uint32_t c : div) {
      m_rows[r][c >> 6] ^= uint64_t(1) << (c & m_word_mask);
      if (set.count(c)) {
        set.erase(c);
        continue;
      }
      set.insert(c);
      // Row r now reads c: what feeds c feeds every column that r feeds.
      std::set<uint32_t>& feeding = *m_col_feeding_rows[c];
      std::set<uint32_t>& connected = *m_vec_connected_input_set[r];
      if (feeding.empty() || connected.empty()) continue;
      for (uint32_t s : connected) m_col_feeding_rows[s]->insert(feeding.begin(), feeding.end());
      for (uint32_t t : feeding) m_vec_connected_input_set[t]->insert(connected.begin(), connected.end());
    }
    m_rows[r][h >> 6] |= uint64_t(1) << (h & m_word_mask);
    set.insert(h);
  }
  m_col_feeding_rows[h] = std::move(forbidden);
  if (m_xor_verbose) dump_helper(h, div);
}

// Each XOR gate reads its final row; with convert_to_lut a row that fits one LUT becomes a parity
// LUT that takes the gate's fanouts. The GND-tied inputs and dead gates go at the next sweep.
void OPT_XOR_FACTOR_ENGINE::rewire() {
  // Rows already rebuilt as LUTs: later rows read the LUT instead of the emptied gate.
  WTL_HASH_LITE<CDB_SGATE_OTERM*, CDB_SGATE_OTERM*> replaced;
  for (uint32_t r = 0; r < m_num_rows; ++r) {
    CDB_SGATE_OTERM* out = (*m_xor_list)[r];
    CDB_SGATE_NODE* g = out->get_my_node();
    std::vector<CDB_SGATE_OTERM*> drivers;
    for (uint32_t c : *m_row_inputs[r]) {
      CDB_SGATE_OTERM* const* o = m_oterm_of_col.find(c);
      if (!o || !*o) {
        opt_debug("Warning: no oterm found for input %d.", static_cast<int>(c));
        continue;
      }
      CDB_SGATE_OTERM* const* now = replaced.find(*o);
      drivers.push_back(now ? *now : *o);
    }
    for (CDB_SGATE_ITERM* t : g->iterms()) {
      if (!t) continue;
      t->disconnect_from_source(2);
      t->set_gnd();
    }
    const bool parity = m_row_parity[r];
    if (m_convert_to_lut && !drivers.empty() && drivers.size() <= CDB_LUTMASK::max_num_inputs) {
      CDB_SGATE_OTERM* lut = new_parity_lut(drivers, g);
      if (m_xor_verbose) opt_debug_level(3, "Created final LUT %s", lut->get_my_node()->get_debug_name().c_str());
      lut->adopt_fanouts(out, out->is_inverted() != parity);
      replaced[out] = lut;
      continue;
    }
    for (CDB_SGATE_OTERM* o : drivers) sutil_insert_comb_fanin(g, o, false);
    if (parity) out->toggle_inverted();
    if (out->is_inverted()) out->move_invert_to_fanouts();
  }
}

bool OPT_XOR_FACTOR_ENGINE::run() {
  if (m_num_rows == 0) return false;
  bool changed = false;
  for (uint32_t cycle = 0; cycle < m_max_divs; ++cycle) {
    reset_best();
    if (m_provide_initial) initial_candidates();
    random_candidates();
    if (m_xor_verbose) opt_debug_level(3, "gain: %d", m_best_gain);
    if (m_best_gain <= 0) break;
    apply_best();
    changed = true;
  }
  if (m_xor_verbose)
    for (uint32_t r = 0; r < m_num_rows; ++r) dump_row(r);
  if (changed) rewire();
  return changed;
}

namespace {

// ", .a(i[3]), .b(x[0]), .c(1'b0)...);" over the columns, padded to `pins` pins.
std::string pin_list(const std::vector<uint32_t>& cols, uint32_t num_orig_cols, uint32_t pins) {
  std::string text;
  char buf[64];
  uint32_t k = 0;
  for (uint32_t c : cols) {
    if (c < num_orig_cols)
      std::snprintf(buf, sizeof buf, ", .%c(i[%u])", static_cast<char>('a' + k), c);
    else
      std::snprintf(buf, sizeof buf, ", .%c(x[%u])", static_cast<char>('a' + k), c - num_orig_cols);
    text += buf;
    ++k;
  }
  for (; k < pins; ++k) {
    std::snprintf(buf, sizeof buf, ", .%c(1'b0)", static_cast<char>('a' + k));
    text += buf;
  }
  return text + ");";
}

}  // namespace

void OPT_XOR_FACTOR_ENGINE::dump_helper(uint32_t, const std::vector<uint32_t>& div) const {
  const int k = static_cast<int>(m_num_cols - 1 - m_num_orig_cols);
  char head[96];
  if (m_convert_to_lut)
    std::snprintf(head, sizeof head, "xor%u x%di (.out(x[%d])", m_max_helper_inputs, k, k);
  else
    std::snprintf(head, sizeof head, "XOR x%di (.out(x[%d])", k, k);
  opt_debug_level(3, "%s%s", head, pin_list(div, m_num_orig_cols, m_max_helper_inputs).c_str());
}

void OPT_XOR_FACTOR_ENGINE::dump_row(uint32_t row) const {
  char head[96];
  const int r = static_cast<int>(row);
  if (m_convert_to_lut)
    std::snprintf(head, sizeof head, "xor%u o%di (.out(o[%d])", m_max_final_inputs, r, r);
  else
    std::snprintf(head, sizeof head, "XOR o%di (.out(o[%d])", r, r);
  std::vector<uint32_t> cols(m_row_inputs[row]->begin(), m_row_inputs[row]->end());
  opt_debug_level(3, "%s%s", head, pin_list(cols, m_num_orig_cols, m_max_final_inputs).c_str());
}
