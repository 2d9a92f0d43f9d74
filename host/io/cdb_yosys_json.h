// Yosys JSON netlists in: the file that `write_json` writes after `proc` (and optionally `flatten`,
// `techmap`, `memory_map`), imported as one flat sgate netlist.
//
// - The top module is `top` when given, else the module with the "top" attribute, else the only
//   module that no other module instantiates. Instances of modules in the same file are flattened;
//   their nodes are named "<instance>|<name>", nested instances "<outer>|<inner>|<name>". A
//   hierarchy more than CDB_YOSYS_JSON_MAX_DEPTH instances deep is refused (real designs nest a
//   few dozen levels; each level costs the reader a stack frame and every name a prefix).
// - Input and output port bits become pins named "a[3]" for multi-bit ports (the index follows the
//   wire's offset and direction as Yosys writes them) and "a" for one-bit ports. Registers take the
//   name of their Q net, with the bit index the same way; of several names the output port's wins,
//   then the public names over the hidden ones, then the shorter, then the first in sorting order.
// - Constant bits "0" and "1" tie inputs; "x", "z" and undriven nets are taken as GND.
// - A cell of a module the file does not define, or of a module marked blackbox or whitebox,
//   becomes a black box (CDB_SGATE_BLACK_BOX) with its parameters, attributes and ports; port
//   directions come from the cell's port_directions, else the module's ports, else the drivers
//   (a port with a bit something else drives, or a constant, is an input; else an output).
//   Its "x" and "z" input bits stay unconnected and are kept, as are constants on its outputs.
// - Word-level cells become the operators the library expects (see docs/import-formats.md for the
//   table); operands are extended to the result width with their own signedness first, so every
//   operator has equal operand and result widths.
// - Memories ($mem, $mem_v2, and the $memrd, $memwr, $meminit cells of one memory with the module's
//   "memories" entry) become one RAM block each (cdb_yosys_json_mem.h).
//
// Writing (cdb_write_yosys_json): one flat module named after the netlist ("top" when it has no
// name), which Yosys's `read_json` and the reader above both take.
// - Pins become ports: pins named "a[3]" of one direction are one bus "a" when their indices are
//   contiguous and no pin is named "a"; other pins are one-bit ports of their own names.
// - Registers become one-bit Yosys flip-flop cells chosen by their asynchronous controls ($dff,
//   $dffe, $sdff, $sdffce, $adff, $adffe, $aldff, $aldffe, $dffsr, $dffsre), named after the
//   register with its power-up level as the "init" attribute of its Q wire. A register's output
//   inversion is moved into the cell (inverted data, swapped clear and preset).
// - RAM blocks become one $mem_v2 cell each, with all their settings.
// - Operators with an exact Yosys counterpart become that cell ($add, $sub, $mul, $lt, $le, $eq,
//   $shl, $shr, $sshr, $bmux, $mux, $and with $reduce_or, a one shifted left for decoders);
//   the others (division, rotation, ...) and WYSIWYG cells are lowered to $lut and gate cells
//   as the BLIF writer lowers them. LUTs become $lut, comb gates gate cells or reductions.
// - Black boxes become their cells again, and each module is declared as a blackbox module.
// Every malformed file, unknown cell type, unsupported parameter or port is a CDB_IMPORT_ERROR
// naming the file, the line of the cell in the file, the cell and the reason.
#pragma once

#include "gw_export.h"

#include <iosfwd>
#include <memory>
#include <string>

#include "cdb_blif.h"
#include "cdb_sgate_sys.h"

// The deepest nesting of module instances the reader takes.
constexpr unsigned CDB_YOSYS_JSON_MAX_DEPTH = 256;

GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_yosys_json(const std::string& text, const std::string& file_name,
                                                       const std::string& top = "");
GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_yosys_json(std::istream& in, const std::string& file_name,
                                                       const std::string& top = "");
GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_yosys_json_file(const std::string& path,
                                                            const std::string& top = "");

GW_HOST_API void cdb_write_yosys_json(const CDB_SGATE_NETLIST* netlist, std::ostream& out, const std::string& file_name);
GW_HOST_API void cdb_write_yosys_json_file(const CDB_SGATE_NETLIST* netlist, const std::string& path);
