// Sea-of-MUX resynthesis: the CZLE accumulation mode, which collects the LUT functions the library
// lacks, costs them in ZLEs and writes each new one as a Verilog cell, and the small-CZLE dump,
// which costs a set of masks on the LUTs of a copy of the netlist (the design itself is never
// reprogrammed).
#include <memory>

#include "cfg_ini.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_sorvik_resyn.h"
#include "rtl_host_calls.h"
#include "sutil_arith.h"
#include "sutil_cells.h"
#include "sutil_subnet.h"

// The do/while (0) wrapper makes the check one statement, so it can stand as the body of an
// unbraced if or for, as it does in the source check of dump_small_czles.
#define ACCUM_ASSERT(cond, text) \
  do {                           \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_sorvik_resyn_accum", __LINE__); \
  } while (0)

namespace {

// Reads the LUT mask as a six-input one and drops the inputs it does not depend on, so the AND of
// inputs 0 and 1 and the AND of inputs 2 and 5 both give the two-input mask 8. The kept inputs
// stay in their order; permuted forms of one function are therefore counted as separate keys.
CDB_LUTMASK reduced_lut_mask(const CDB_SGATE_NODE* lut) {
  return opt_sorvik_reduce_mask(
      CDB_LUTMASK(6, const_cast<CDB_SGATE_NODE*>(lut)->cast_to_lut()->get_lut_mask().get_value()), nullptr);
}

// Counts the LUT's reduced mask. A mask met for the first time is recorded with its number of
// inputs and its cost, and handed to on_new.
template <class ON_NEW>
void count_lut_mask(OPT_SORVIK_RESYN* resyn, const CDB_SGATE_NODE* lut, int32_t cost, ON_NEW&& on_new) {
  // The maps are split by input count because a value alone is ambiguous: 8 over two inputs is a
  // AND b, while 8 over three inputs also demands that the third input is 0.
  const CDB_LUTMASK key = reduced_lut_mask(lut);
  const unsigned k = key.get_num_inputs();
  std::string hex;
  opt_mask_to_hex(key, hex);
  // This test has to come before the increment at the end, since operator[] creates the entry.
  if (resyn->m_mask_count[k].count(key.get_value())) {
    if (resyn->m_verbose) opt_debug("Recycling MASK - %s", hex.c_str());
  } else {
    if (resyn->m_verbose) opt_debug("New MASK detected - ");
    resyn->m_mask_inputs[k][key.get_value()] = static_cast<int32_t>(k);
    // The cost of the first LUT with this mask is the one that stays; a later LUT with the same
    // mask only raises the count.
    resyn->m_mask_zles[k][key.get_value()] = cost;
    on_new(key);
  }
  ++resyn->m_mask_count[k][key.get_value()];
}

}  // namespace

// Runs in a fixed order: gates become LUTs, large cells and LUTs are optionally broken down, and
// each remaining LUT is then looked up, costed and either recorded or turned into MUXes. MUXes
// become LUTs only at the end, so the collecting loop never meets LUTs made from its own MUXes.
void OPT_SORVIK_RESYN::run_czle_accumulation() {
  opt_debug("Entering Sorvik resynthesis (CZLE accumulatoin mode)...");
  sutil_dump_time();
  debug_print("At start of Sorvik resynthesis ");
  // The dump fills the same mask maps as the main loop below, so a function first met there counts
  // as recycled here and is not handed to write_czle_verilog again.
  if (cfg_is_on("opt_dump_small_czles", false)) dump_small_czles();

  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    if (n->get_sgate_type() != CDB_SGATE_COMB_ENUM) continue;
    OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
    std::vector<CDB_SGATE_NODE*> members{n};
    subnet.create_subnetlist(&members);
    subnet.unmap_and_lut_map(4);
    opt_absorb_output_inversion(&subnet);
    subnet.stitch_back(true, true);
  }
  remove_dead_luts();
  debug_print("After mapping COMB gates ");

  if (m_remap_unclusterable_6lut_first) {
    int count[7] = {}, found[7] = {}, big[7] = {};
    for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
      if (n->get_sgate_type() != CDB_SGATE_LUT_ENUM) continue;
      prepare_lut(n);
      const unsigned used = sutil_count_used_lut_inputs(n);
      // The arrays have seven entries, for 0 to 6 used inputs. LUTs with up to four inputs are
      // only counted; the look-up and size check are kept for five and six.
      ++count[used];
      if (used <= 4) continue;
      int32_t num_ins = 0, zles = 0;
      if (find_in_library(n, num_ins, zles)) ++found[num_ins];
      else if (lut_exceeds_czle(n)) ++big[num_ins];
    }
    // The last four numbers are the library hits and the oversized misses, first for five inputs
    // and then for six.
    opt_debug("LUT STATS: (num_ins, count), (0, %d), (1, %d), (2, %d), (3, %d), (4, %d), (5, %d), (6, %d), %d, %d, %d, %d",
              count[0], count[1], count[2], count[3], count[4], count[5], count[6], found[5], big[5], found[6], big[6]);
    for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
      if (!sutil_is_plm_wys_comb(n)) continue;
      if (!n->cast_to_wysiwyg()->mode_is_set(120) && sutil_wys_is_an_adder_bit(n)) continue;
      remap_wys_to_6luts(n);
    }
    remove_dead_luts();
    for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
      if (n->get_sgate_type() != CDB_SGATE_LUT_ENUM) continue;
      prepare_lut(n);
      int32_t num_ins = 0, zles = 0;
      // Only six-input functions the library lacks are candidates, and the false argument leaves
      // split_6lut free to keep one whole. prepare_lut runs first because it can change the number
      // of used inputs.
      if (sutil_count_used_lut_inputs(n) == 6 && !find_in_library(n, num_ins, zles)) split_6lut(n, false);
    }
    remove_dead_luts();
    debug_print("After mapping 6LUTs ");
  }

  for (CDB_SGATE_NODE* n : m_netlist->get_nodes()) {
    // Earlier rounds stitch subnets back and may take nodes out of the netlist, so membership is
    // tested before the node is dereferenced. The order of the two conditions matters.
    if (!m_netlist->contains(n) || n->get_sgate_type() != CDB_SGATE_LUT_ENUM) continue;
    prepare_lut(n);
    int32_t num_ins = 0, zles = 0;
    if (find_in_library(n, num_ins, zles)) continue;
    OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
    build_lut_subnet(n, &subnet, true);
    const bool feeds_itself = opt_lut_feeds_itself(n);
    const int z = count_zles(&subnet, feeds_itself);
    // A function becomes a new cell only if it fits the ZLE limit, does not feed itself and has at
    // least five inputs. Otherwise its MUXes replace the LUT. A three-input function that costs
    // two ZLEs is thus stitched back rather than recorded. num_ins is read after a failed look-up,
    // so find_in_library must set it in that case too.
    if (z > m_max_czle_zles || feeds_itself || num_ins < 5) {
      opt_absorb_output_inversion(&subnet);
      subnet.stitch_back(true, true);
      continue;
    }
    // The subnet is not stitched back on this path: the LUT stays in the netlist, and the MUXes
    // serve only for the cost and the Verilog file.
    count_lut_mask(this, n, z, [&](const CDB_LUTMASK& key) { write_czle_verilog(key, &subnet, z); });
  }

  for (unsigned k = 0; k <= 6; ++k) {
    // Equal sizes are checked first because the loop below tests only the end of the count map
    // while it advances three iterators. std::map iterates in key order, so equal key sets keep
    // them in step.
    ACCUM_ASSERT(m_mask_count[k].size() == m_mask_inputs[k].size() && m_mask_count[k].size() == m_mask_zles[k].size(),
                 "mask maps disagree");
    auto ic = m_mask_count[k].begin();
    auto ii = m_mask_inputs[k].begin();
    auto iz = m_mask_zles[k].begin();
    for (; ic != m_mask_count[k].end(); ++ic, ++ii, ++iz) {
      ACCUM_ASSERT(ic->first == ii->first && ic->first == iz->first, "mask maps disagree");
      std::string hex;
      opt_mask_to_hex(CDB_LUTMASK(k, ic->first), hex);
      opt_debug("MASK STATS: %s (num_ins = %d) (num_zles = %d) occurs %d times", hex.c_str(), ii->second, iz->second,
                ic->second);
    }
  }
  remove_dead_luts();
  debug_print("After mapping LUTs that are not part of the library");
  remap_muxes_to_luts(m_netlist);
  debug_print("At end of Sorvik resynthesis ");
  sutil_dump_time();
  opt_debug("Leaving Sorvik resynthesis (CZLE accumulatoin mode).");
}

void OPT_SORVIK_RESYN::dump_small_czles() {
  opt_debug("Started collecting all 3 and 4 input CZLEs...");
  const bool do_5luts = cfg_is_on("opt_dump_small_czles_do_5luts", false);
  const bool from_file = cfg_is_on("opt_dump_small_czles_get_masks_from_file", false);
  const bool write_out = cfg_is_on("opt_write_out_czle", false);
  // The five-input switch matters only without a masks file; with a file, the masks come from its
  // lines whatever the switch says.
  if (!from_file && do_5luts) {
    // 4294967294 masks per LUT would not end in any useful time.
    opt_debug("Small-CZLE dump: the enumeration of 5-input masks is skipped");
    return;
  }
  struct FILES {
    FILE* in = nullptr;
    FILE* out = nullptr;
    ~FILES() {
      if (in) std::fclose(in);
      if (out) std::fclose(out);
    }
  } files;
  if (from_file) {
    opt_debug("Accumulating CZLEs by getting masks from file czle.txt");
    files.in = std::fopen("czle.txt", "rt");
    ACCUM_ASSERT(files.in, "f");
  }
  // new_czle.txt is open only in library-cell mode, and the fprintf below sits under the same
  // flag, so it never sees a null file.
  if (m_map_subnet_to_lib_cells) {
    files.out = std::fopen("new_czle.txt", "wt");
    ACCUM_ASSERT(files.out, "output_file");
  }
  int line_no = 0;
  // The masks are tried on a copy, so the design keeps every LUT as it was.
  std::unique_ptr<CDB_SGATE_NETLIST> copy(m_netlist->clone(0, true, true));
  CDB_SGATE_NETLIST* design = m_netlist;
  m_netlist = copy.get();
  // Declared after the copy and therefore destroyed before it, so m_netlist points at the design
  // again by the time the copy is freed, on early exits as well.
  struct RESTORE {
    OPT_SORVIK_RESYN* ctx;
    CDB_SGATE_NETLIST* design;
    ~RESTORE() { ctx->m_netlist = design; }
  } restore{this, design};

  for (CDB_SGATE_NODE* sgate : m_netlist->get_nodes()) {
    if (sgate->get_sgate_type() != CDB_SGATE_LUT_ENUM) continue;
    std::vector<CDB_SGATE_OTERM*> sources;
    for (unsigned i = 0; i < 6; ++i) {
      CDB_SGATE_ITERM* t = sgate->get_input_term(i);
      // The dump needs LUTs with all six inputs connected and driven; one with a missing or
      // sourceless input stops it with an internal error.
      ACCUM_ASSERT(t && cdb_is_connected(t), "cdb_is_connected (sgate->get_input_term(0))");
      sources.push_back(t->get_source());
    }
    for (CDB_SGATE_OTERM* s : sources) ACCUM_ASSERT(s, "dataa && datab && datac && datad && datae && dataf");
    // The enumeration runs from 1 to 65534, leaving out 0 and 65535, the two constant four-input
    // masks.
    const uint32_t limit = 65535;
    // The masks file is read once over the whole dump: the LUT that reaches its end takes every
    // mask, and the later LUTs find it at its end.
    for (uint32_t counter = 1; from_file || counter < limit;) {
      // The six inputs back on their first sources, not inverted.
      while (sgate->get_input_count() > 0) sgate->remove_unordered_fanin_term(sgate->get_input_term(sgate->get_input_count() - 1));
      for (CDB_SGATE_OTERM* s : sources) s->insert_fanout(sgate->create_input_term());
      CDB_LUTMASK mask;
      std::string word;
      int file_zles = 0;
      if (from_file) {
        char line[k_line_size];
        bool too_long = false;
        if (!opt_sorvik_read_line(files.in, line, sizeof line, too_long)) break;
        ++line_no;
        opt_debug("The mask line is %s", line);
        int num_ins = 0;
        uint64_t value = 0;
        std::string problem;
        const int got = opt_sorvik_parse_cell_line(line, too_long, num_ins, word, value, file_zles, problem);
        if (got < 0) opt_sorvik_bad_cell_line("czle.txt", line_no, problem);
        // Blank lines and entries below two inputs are skipped. Going on without touching the
        // counter is fine, since in file mode the loop ends only at the end of the file.
        if (got == 0 || num_ins < 2) continue;
        opt_debug("The mask string is %s", word.c_str());
        mask = CDB_LUTMASK(static_cast<unsigned>(num_ins), value);
      } else {
        mask = CDB_LUTMASK(4, counter);
      }
      sgate->cast_to_lut()->set_lut_mask(CDB_LUTMASK(6, mask.get_value()));
      {
        // The inner block ends the subnet's life before the next mask rewires the LUT. The subnet
        // is never stitched back.
        OPT_OTHER_SUBNET subnet(m_netlist, m_facade);
        build_lut_subnet(sgate, &subnet, false);
        // In library-cell mode the cost is the number of LUTs with two to six inputs in the
        // subnet, otherwise it is the packed ZLE count.
        int cost = 0;
        if (m_map_subnet_to_lib_cells)
          for (int k = 2; k <= 6; ++k) cost += subnet.count_luts_with_inputs(k);
        else
          cost = count_zles(&subnet, false);
        const unsigned used = sutil_count_used_lut_inputs(sgate);
        if (m_verbose)
          opt_debug("SEA_OF_MUX - LUT %s (UID %s) with %d inputs costs %d 2:1 MUX or CZLE-1",
                    sgate->get_string_hpath().c_str(), sgate->get_debug_name().c_str(), static_cast<int>(used), cost);
        if (used >= 2) {
          count_lut_mask(this, sgate, cost, [&](const CDB_LUTMASK& key) {
            // A line holds the input count, the mask text and ZLE count read from the masks file,
            // and the new cost, so old and new cost stand side by side. For enumerated masks the
            // text is empty and the old count 0.
            if (m_map_subnet_to_lib_cells) {
              std::fprintf(files.out, "%d\t%s\t%d\t%d\n", static_cast<int>(key.get_num_inputs()),
                           from_file ? word.c_str() : "", from_file ? file_zles : 0, cost);
              if (write_out) write_czle_verilog(key, &subnet, cost);
            } else {
              write_czle_verilog(key, &subnet, cost);
            }
          });
        }
      }
      if (!from_file) {
        // Only the enumeration advances the counter, and the message shows the mask to come: after
        // mask 1 it prints 2.
        ++counter;
        opt_debug("Working on %d", static_cast<int>(counter));
      }
    }
  }
}
