// Sea-of-MUX resynthesis: the structural Verilog file of a new CZLE cell, written from its placed
// ZLE gates (MUX21, NAND and INV instances) or from its library-cell LUTs (zle_<n>_<mask>
// instances). The file name comes from the cell name, which holds only numbers and the mask's hex
// text, so nothing of the design steers where the file goes. Escaped identifiers are followed by
// a blank, as Verilog requires before the next token.
#include <fstream>

#include "cfg_ini.h"
#include "map_lut.h"
#include "msg_internal_error.h"
#include "opt_msgs.h"
#include "opt_other_subnet.h"
#include "opt_sorvik_resyn.h"
#include "sutil_adder.h"
#include "sutil_ops.h"
#include "sutil_subnet.h"

// Writes one CZLE cell as a Verilog module of gate or LUT instances. write_czle_verilog derives
// the cell name, collects the nodes and then has the writer put out the header and the body before
// it closes the module. Nets are not declared separately: a gate's output net is named after the
// gate, and each reader derives the same name from its source terminal. Most of these names come
// from the index and rank kept in the output terminal's FTM_INFO, so the nodes must be numbered
// before anything is written.
#define VLOG_ASSERT(cond, text) \
  do {                          \
    if (!(cond)) MSG_INTERNAL_ERROR::report(text, "OPT", "opt_sorvik_resyn_verilog", __LINE__); \
  } while (0)

class OPT_CZLE_VERILOG_WRITER {
 public:
  // The node list is borrowed, not copied, and must outlive the writer.
  OPT_CZLE_VERILOG_WRITER(const std::vector<CDB_SGATE_NODE*>* nodes, bool uid_names)
      : m_nodes(nodes), m_uid_names(uid_names) {}
  void write_header(std::ostream& out, const std::string& module_name);
  void write_body(std::ostream& out);

 private:
  std::string node_name(const CDB_SGATE_NODE* node);
  std::string connection_text(const CDB_SGATE_ITERM* iterm);
  std::string output_name(const CDB_SGATE_OTERM* oterm);
  static std::string instance_name(const std::string& name);
  // The text already carries the leading backslash and the closing blank of an escaped identifier,
  // so callers can append punctuation directly.
  static std::string uid_name(const CDB_SGATE_NODE* node) { return "\\:UID" + node->get_debug_name() + " "; }
  void write_inverter_as_nand(std::ostream& out, const CDB_SGATE_NODE* node, const FTM_INFO* info);

  const std::vector<CDB_SGATE_NODE*>* m_nodes;
  bool m_uid_names;
};

namespace {

// The placement data hangs on the output terminal, so a null node and a node without an output
// both give null.
FTM_INFO* info_of(const CDB_SGATE_NODE* n) {
  CDB_SGATE_OTERM* o = n ? n->get_output_term(0) : nullptr;
  return o ? o->get_ftm_info() : nullptr;
}

bool is_inverter(const CDB_SGATE_NODE* n) {
  return n && n->get_sgate_type() == CDB_SGATE_COMB_ENUM &&
         const_cast<CDB_SGATE_NODE*>(n)->cast_to_comb()->get_comb_type() == CDB_COMB_INV;
}

// Formats with a single conversion ignore b, as printf-style calls evaluate and drop surplus
// arguments.
std::string fmt(const char* f, int a, int b = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

}  // namespace

// The suffix keeps an instance apart from the net its gate drives, which carries the bare name:
// gate M3 drives net M3 and is instance M3_i.
std::string OPT_CZLE_VERILOG_WRITER::instance_name(const std::string& name) {
  // An escaped name ends in its blank; the suffix goes inside it.
  if (!name.empty() && name[0] == '\\' && name.back() == ' ') return name.substr(0, name.size() - 1) + "_i ";
  return name + "_i";
}

// The first rule that fits decides: UID names if asked for, port letters for pins, short names
// built from the placement for gates with an instance name, then the escaped node name, and the
// UID as the last resort. Pins keep their port names even when UID names are on, since the header
// declares them that way.
std::string OPT_CZLE_VERILOG_WRITER::node_name(const CDB_SGATE_NODE* node) {
  const bool pin = sutil_is_a_pin(node);
  if (!pin && m_uid_names) return uid_name(node);
  const HDB_INSTANCE_NAME* iname = node->get_instance_name();
  const std::string& text = node->get_name();
  if (!iname && text.size() >= 2 && text.compare(text.size() - 2, 2, "~ ") == 0) return uid_name(node);
  if (pin && iname) {
    if (sutil_is_a_output_pin(node)) return "OUT";
    const std::string leaf = iname->get_leaf();
    // The length of 13 is the 12-character prefix plus one digit, and the digit picks the port:
    // _subnet_pin_2 becomes C.
    if (leaf.size() == 13 && leaf.compare(0, 12, "_subnet_pin_") == 0 && leaf[12] >= '0' && leaf[12] <= '5')
      return std::string(1, static_cast<char>('A' + (leaf[12] - '0')));
    VLOG_ASSERT(false, "Unexpected SUBNET pin name");
  }
  if (iname) {
    VLOG_ASSERT(node->get_output_term(0), "node");
    const FTM_INFO* info = info_of(node);
    VLOG_ASSERT(info, "info");
    const int i = info->get_index(), r = info->get_rank();
    if (sutil_is_a_mux(node)) return fmt("M%d", i);
    if (sutil_is_a_lut(node)) return fmt("L%d", i);
    if (sutil_is_a_two_and(node)) {
      VLOG_ASSERT(r == 0 || r == 1, "info->get_rank() == 0 || info->get_rank() == 1");
      // The rank is a single digit, so the last digit is always the slot and names cannot collide:
      // index 4, rank 1 gives N41.
      return fmt("N%d%d", i, r);
    }
    if (is_inverter(node)) {
      switch (r) {
        case 0: return fmt("N%d0", i);
        case 1: return fmt("N%d1", i);
        case 2: return fmt("I%d0", i);
        case 3: return fmt("I%d1", i);
        default: VLOG_ASSERT(false, "Unexpected rank");
      }
    }
  }
  if (!text.empty()) return "\\" + text + " ";
  return uid_name(node);
}

// The net that feeds the output pin takes the port's name OUT instead of the gate's. It must have
// no other fanout.
std::string OPT_CZLE_VERILOG_WRITER::output_name(const CDB_SGATE_OTERM* oterm) {
  VLOG_ASSERT(oterm != NULL, "oterm != NULL");
  for (CDB_SGATE_ITERM* f : oterm->fanouts())
    if (sutil_is_a_output_pin(f->get_my_node())) {
      VLOG_ASSERT(oterm->has_fanout_exactly(1), "oterm->has_fanout_exactly(1)");
      return "OUT";
    }
  return node_name(oterm->get_my_node());
}

// An unconnected input gives empty text, which leaves the port open in the instance. Constants are
// settled before the source is looked at.
std::string OPT_CZLE_VERILOG_WRITER::connection_text(const CDB_SGATE_ITERM* iterm) {
  if (!iterm || !cdb_is_connected(iterm)) return "";
  if (iterm->is_vcc()) return "1'b1";
  if (iterm->is_gnd()) return "1'b0";
  const CDB_SGATE_OTERM* src = iterm->get_source();
  const CDB_SGATE_NODE* sn = src->get_my_node();
  const std::string name = sutil_is_a_pin(sn) ? node_name(sn) : output_name(src);
  // Inversions at the source and at the input cancel, so only a single one is written as an
  // exclamation mark. A two-input AND as source never gets the mark, because it is written as a
  // NAND instance, which inverts by itself.
  const bool invert = (src->is_inverted() != iterm->is_inverted()) && !sutil_is_a_two_and(sn);
  return invert ? "!" + name : name;
}

void OPT_CZLE_VERILOG_WRITER::write_header(std::ostream& out, const std::string& module_name) {
  std::string letters;
  int count = 0;
  // Only the number of input pins matters here: two pins give the ports A, B and OUT. The letters
  // agree with node_name as long as the pins are numbered from 0 without gaps.
  for (const CDB_SGATE_NODE* n : *m_nodes)
    if (sutil_is_a_input_pin(n)) ++count;
  out << "module " << module_name << " (";
  for (int k = 0; k < count; ++k) out << static_cast<char>('A' + k) << ", ";
  out << "OUT" << ");\n";
  for (int k = 0; k < count; ++k) out << "\tinput " << static_cast<char>('A' + k) << ";\n";
  out << "\toutput OUT;\n" << "\n";
}

// A NAND inverts a signal when its other input is 1 or carries the same signal. By default A is
// tied to 1 and the signal goes to B; with opt_short_nand_inputs it goes to both.
void OPT_CZLE_VERILOG_WRITER::write_inverter_as_nand(std::ostream& out, const CDB_SGATE_NODE* node,
                                                     const FTM_INFO* info) {
  const std::string c0 = connection_text(node->get_input_term(0));
  out << "\tNAND " << instance_name(node_name(node)) << " (";
  if (!cfg_is_on("opt_short_nand_inputs", false)) {
    out << ".A(" << "1'b1" << "), " << ".B(" << c0 << "), ";
  } else {
    out << ".A(" << c0 << "), ";
    const CDB_SGATE_OTERM* src = node->get_input_term(0)->get_source();
    const FTM_INFO* sinfo = src ? src->get_ftm_info() : nullptr;
    // The exception is an inverter in slot 1 driven by slot 0 of the same index: its B input is
    // tied to 1 instead. Index 3, rank 1 fed by N30 is written with A on N30 and B on 1'b1.
    const bool same_zle_slot0 = info->get_rank() == 1 && sinfo && src && !sutil_is_a_pin(src->get_my_node()) &&
                                sinfo->get_index() == info->get_index() && sinfo->get_rank() == 0;
    out << ".B(" << (same_zle_slot0 ? std::string("1'b1") : c0) << "), ";
  }
  out << ".OUT(" << output_name(node->get_single_oterm()) << "));\n";
}

void OPT_CZLE_VERILOG_WRITER::write_body(std::ostream& out) {
  static const char k_letters[] = "ABCDEF";
  for (const CDB_SGATE_NODE* node : *m_nodes) {
    // Pins are ports of the module and have been declared by the header, so they get no instance.
    if (sutil_is_a_pin(node)) continue;
    const std::string inst = instance_name(node_name(node));
    if (sutil_is_a_mux(node)) {
      out << "\tMUX21 " << inst << " (" << ".D0(" << connection_text(node->get_input_term(CDB_MUX_D0)) << "), "
          << ".D1(" << connection_text(node->get_input_term(CDB_MUX_D1)) << "), " << ".SEL("
          << connection_text(node->get_input_term(CDB_MUX_SEL)) << "), " << ".OUT("
          << output_name(node->get_single_oterm()) << "));\n";
    } else if (sutil_is_a_two_and(node)) {
      out << "\tNAND " << inst << " (" << ".A(" << connection_text(node->get_input_term(0)) << "), " << ".B("
          << connection_text(node->get_input_term(1)) << "), " << ".OUT(" << output_name(node->get_single_oterm())
          << "));\n";
    } else if (is_inverter(node)) {
      const FTM_INFO* info = info_of(node);
      VLOG_ASSERT(info, "info");
      if (info->get_rank() == 2 || info->get_rank() == 3) {
        out << "\tINV " << inst << " (" << ".A(" << connection_text(node->get_input_term(0)) << "), " << ".OUT("
            << output_name(node->get_single_oterm()) << "));\n";
      } else {
        VLOG_ASSERT(info->get_rank() == 0 || info->get_rank() == 1, "info->get_rank() == 3");
        write_inverter_as_nand(out, node, info);
      }
    } else if (sutil_is_a_lut(node)) {
      // The cell type is named after the reduced mask, while the connections below take the LUT's
      // first num_ins terminals. The two fit together only if the inputs in use fill the first
      // places, so LUTs have to arrive here compacted.
      const CDB_LUTMASK wide(6, const_cast<CDB_SGATE_NODE*>(node)->cast_to_lut()->get_lut_mask().get_value());
      const CDB_LUTMASK reduced = opt_sorvik_reduce_mask(wide, nullptr);
      const int num_ins = static_cast<int>(reduced.get_num_inputs());
      VLOG_ASSERT(num_ins >= 1, "num_ins >= 1");
      std::string hex;
      opt_mask_to_hex(reduced, hex);
      out << "\tzle_" << num_ins << "_" << hex << " " << inst << " (";
      // Ports are written from the highest letter down: three inputs give CELL_IN_C, CELL_IN_B and
      // CELL_IN_A, with terminal 0 on A.
      for (int k = num_ins - 1; k >= 0; --k)
        out << ".CELL_IN_" << k_letters[k] << "(" << connection_text(node->get_input_term(static_cast<unsigned>(k)))
            << "), ";
      out << ".OUTPUT_PIN(" << output_name(node->get_single_oterm()) << "));\n";
    } else if (sutil_is_a_comb(node)) {
      VLOG_ASSERT(false, "Unexpected COMB gate type");
    } else {
      VLOG_ASSERT(false, "Unexpected gate type");
    }
  }
}

void OPT_SORVIK_RESYN::write_czle_verilog(const CDB_LUTMASK& mask, OPT_OTHER_SUBNET* subnet, int32_t num_zles) {
  const int num_ins = static_cast<int>(mask.get_num_inputs());
  // The cell name and the library entry count inputs by the mask and the port list counts them by
  // the pins, so the two must agree.
  VLOG_ASSERT(num_ins == (int)(subnet->m_subnet)->input_size(),
              "num_ins == (int)(subnet->get_cloned_subnetlist())->input_size()");
  std::string hex;
  opt_mask_to_hex(mask, hex);
  char cell[96];
  // Four inputs and three ZLEs give CZLE_4_3_, the mask's hex text and _0. The same text names the
  // module and, with .v added, the file.
  std::snprintf(cell, sizeof cell, "CZLE_%d_%d_%s_%d", num_ins, static_cast<int>(num_zles), hex.c_str(), 0);
  const std::string file_name = std::string(cell) + ".v";
  opt_debug("SMT-OPT_BDD: Writing to file %s", file_name.c_str());
  std::vector<CDB_SGATE_NODE*> nodes;
  if (!m_map_subnet_to_lib_cells) {
    // Placement supplies both the node list and the numbers the gate names are built from, so it
    // has to run before the writer.
    place_zles(subnet, &nodes);
  } else {
    CDB_SGATE_NETLIST* netlist = subnet->m_subnet;
    VLOG_ASSERT(netlist != 0, "netlist != 0");
    int lut_index = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
      CDB_SGATE_NODE* sg = *it;
      VLOG_ASSERT(sg != 0, "sg != 0");
      // No placement numbers these LUTs: each takes its place in the list, so names are unique.
      if (sutil_is_a_lut(sg))
        if (FTM_INFO* info = info_of(sg)) info->set_index(lut_index++);
      // Pins go into the list too, because the header counts its input ports from it.
      nodes.push_back(sg);
    }
  }
  // An existing file of the same name is overwritten. If the file cannot be opened, the cell is
  // skipped with a debug message and the run goes on.
  std::ofstream out(file_name, std::ios::out | std::ios::trunc);
  if (!out) {
    opt_debug("Could not open %s for writing", file_name.c_str());
    return;
  }
  OPT_CZLE_VERILOG_WRITER writer(&nodes, cfg_is_on("cdb_dump_uid_names", false));
  writer.write_header(out, cell);
  writer.write_body(out);
  out << "endmodule\n";
}
