// Netlist files (".gwn"): a line-based text form of a whole netlist, written and read losslessly.
//
// Format
// ------
// One statement per line. Blank lines are ignored; '#' outside a string starts a comment that runs
// to the end of the line. Tokens are separated by spaces or tabs. A file reads:
//
//   gwn 1                                       format line, always first
//   hierarchy "top"                             optional: instance name of the netlist's hierarchy
//   netlist "name" next_id=8 clean              the netlist line, before any node
//   <node statements>
//   end                                         always last (a file without it is truncated)
//
// Netlist line attributes (each optional): next_id=N (the id the next new node gets; above every
// node id; default one above the highest), clean (the netlist needs no sweep; without it the netlist
// reads as dirty), subnet, temporary, verification, hs_reg_data, partition=N (default -1),
// debug_counter=N.
//
// Strings are double-quoted; inside them \" \\ \n \r \t and \xHH stand for a quote, a backslash,
// the control characters and any byte. Numbers are decimal, or hexadecimal after "0x".
//
// Node statements. A node is one header line, optionally followed by "port", "out" and "fanout"
// lines that belong to it (indented by convention):
//
//   <kind> <id> ["name text"] [attribute ...] [: <input> ...]
//
// <id> is the node's id (1 to 4294967294, unique, kept as it is). The string after the id is the
// node's own name text. Attributes are key=value or single words; every kind takes
//   inst="a|b|c"    the node's instance name (written whenever the node has one, even an empty one)
//   flags=0x..      node flag word          attr=0xAA,0xBB   the two attribute bytes
//   lutflags=0x..   LUT flag byte           outs=N           output count, when not the kind's default
//
// Kinds, with their own attributes and default terminal counts (inputs/outputs):
//   input, output, bidir   pins (0/1, 1/0, 1/1); pinflags=0x..; "io type=N" for another I/O type (0/0)
//   buf                    buffer (1/1); type=plain|carry|cut|soft|vcc_lcell|dont_care|periphery|
//                          observer|silly|N (default plain)
//   and, or, xor, inv      comb gates (0/1; inputs appended; inv takes exactly one);
//                          "comb type=N" for another comb type
//   lut                    LUT (0/1); mask=0x.. (the 2^n-bit table, n = number of inputs, or
//                          mask_inputs=n when the mask has another input count; n <= 6)
//   mux                    2:1 MUX (3/1): inputs d0, d1, sel
//   dff                    register (9/1): inputs d, clk, aclr, preset, ena, adata, aload, sclr, sload;
//                          powerup=high,dont_care,has_setting; control=0x..; merge=N
//   csum                   carry-sum buffer (2/2): inputs s, c; outputs sum, carry
//   state, latch, ram, sync_ram, iobuf, tribus, comp, boundary
//                          simple nodes of those sgate types (0/1); "sgate type=N" for any other
//                          type without a class of its own; iobuf takes type=N, its I/O buffer
//                          type (default 0)
//   op                     word-level operator (0/0, terminals come from its ports); kind=ADD|MULT|
//                          DIV|MOD|SHL|SHR|ROL|ROR|LESS_THAN|MUX|SELECT|DECODE|ADDSUB|BUSMUX|CHOICE|
//                          EQUAL|OP18|OP19|N; signed; sel_none_dc; partition=N; attribute=0x..;
//                          dedicated=N
//   wys                    WYSIWYG cell (0/0); cell=N (cell kind); sgate=N (default 40; not the type of
//                          another kind above); modes=a,b,..; mask=0x.. (64 bits);
//                          powerup=high,dont_care,has_setting; merge=N
//   bbox                   black box (0/0, CDB_SGATE_BLACK_BOX); module="name" (required); declared
//                          (the source declared the module); the node's name is the instance name.
//                          Its inputs on the header, its outputs by outs=N (port types generic and
//                          generic0 unless given), then its values and ports in order:
//                            param "<name>" "<text>" | <integer>
//                            attribute "<name>" "<text>" | <integer>
//                            port "<name>" in|out <width> [kept="<one character per bit>"]
//                          ports take the next input or output terminals in order and must use
//                          them all; kept= gives '.' or the constant a bit had in the source (x, z
//                          on an input; 0, 1, x, z on an output)
//
// Inputs, in the order of the node's input list:
//   [label=][~]<source>[@<port type>]
//   <source> = <node id>.<output index>   driven by that output terminal (sources may be defined
//                                         later in the file)
//            | VCC | GND                  tied to a constant (GND is a tie with the inversion flag)
//            | -                          unconnected ("~-": unconnected with the inversion flag set)
//            | absent                     no terminal at this position
// "~" sets the input's inversion flag. "@" gives the terminal's port type as a number or as a port
// name (dataa, datab, datac, datad, datae, dataf, datag, datain, cin, clk, ena, aclr, preset, sclr,
// sload, aload, adata, inverta, datac1, datad1, sharein, generic); without it the port type is 0
// (for operator port bits: the port's type). Labels (dff, mux and csum only) name an input position;
// an unlabelled input takes the position after the previous one. Inputs not given keep their
// default state: unconnected, not inverted.
//
// Output terminals are the kind's default count (or outs=N) plus those made by operator ports. One
// that is not plain gets a line
//   out <index> [~] [inst="name"] [type=<port type>] [flags=0x..]      or   out <index> absent
// "~" is the output inversion, flags= the rest of the output flag word, type= its port type
// (cout, cascade, sum, combout, regout, generic0, generic1, combout1, regout1, shareout, or a number).
//
// Operator ports, in the operator's port table order; empty ports of the kind's default layout may
// be left out. Port types: CIN A B O COUT DIST ADDSUB SEL or a number.
//   port <type> in : <input> ...      bits 0.. as new input terminals, appended to the input list
//   port <type> out <width>           bits 0.. as new output terminals, appended to the output list
//   port <type> in = <i> ...          bits 0.. as the input terminals at those list positions, or -
//   port <type> out = <k> ...         bits 0.. as the output terminals at those positions, or -
// The writer uses the first two forms when the terminal lists are exactly the ports' bits in table
// order, and otherwise gives the lists on the header (": inputs", "outs=N") with the indexed forms.
//
// Fanout order. The reader connects inputs in the order of the file (node by node, each node's list
// in order). When an output's fanouts are in another order, the writer adds
//   fanout <output index> : <node id>[<input index>] ...
// which lists every input that the output drives, in the output's fanout order.
//
// Not written: transient pass data (ranks, scratch and auxiliary words, mapping data, clone links,
// the dynamic-flag registry). Inputs driven from outside the netlist are written unconnected, with a
// comment line.
//
// Limits: a node has at most 65535 input and 65535 output terminals (port indices are 16 bits), and
// a file may not ask for far more terminals than its size can describe (16 per byte, plus a fixed
// allowance of about a million), so that a small file cannot exhaust memory.
//
// Errors. A malformed file throws CDB_NETLIST_FILE_ERROR naming the file, the line and the problem;
// the reader builds into a fresh netlist that is destroyed on error, so nothing half-loads. Unless
// asked to read as written, the reader then applies cdb_check_netlist (node shapes, operator ports
// and widths, connected required inputs, unique pin names, no combinational cycle) and refuses a
// netlist that fails it, naming the line of the offending node. Node ids leave room for new nodes:
// a file whose next id would be 4294967295 is refused.
#pragma once

#include "gw_export.h"

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cdb_sgate_sys.h"

// A malformed netlist file or a file that cannot be opened, read or written. what() reads
// "<file>:<line>: <problem>", or "<file>: <problem>" when no line applies (line() == 0).
class GW_HOST_API CDB_NETLIST_FILE_ERROR : public std::runtime_error {
 public:
  CDB_NETLIST_FILE_ERROR(const std::string& file, size_t line, const std::string& problem);
  const std::string& file() const { return m_file; }
  size_t line() const { return m_line; }
  const std::string& problem() const { return m_problem; }

 private:
  std::string m_file;
  size_t m_line;
  std::string m_problem;
};

// Writes the netlist. hierarchy_name goes on the "hierarchy" line; when it is empty, the instance
// name of the netlist's hierarchy is used, and without either there is no such line.
GW_HOST_API void cdb_write_netlist(const CDB_SGATE_NETLIST* nl, std::ostream& out,
                       const std::string& hierarchy_name = "");
GW_HOST_API void cdb_write_netlist_file(const CDB_SGATE_NETLIST* nl, const std::string& path,
                            const std::string& hierarchy_name = "");
GW_HOST_API std::string cdb_write_netlist_string(const CDB_SGATE_NETLIST* nl,
                                     const std::string& hierarchy_name = "");

// Whether the reader judges the netlist it read. CDB_READ_CHECKED (the default) refuses a netlist
// that cdb_check_netlist refuses, naming the line of the offending node; CDB_READ_AS_WRITTEN takes
// the netlist as the file describes it (for dumps and tests of the format and of the check itself).
enum CDB_READ_CHECK : uint8_t { CDB_READ_CHECKED = 0, CDB_READ_AS_WRITTEN = 1 };

// Reads a netlist; the text of the "hierarchy" line (or "") goes to *hierarchy_name when given.
GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_netlist(std::istream& in,
                                                    const std::string& file_name_for_errors,
                                                    std::string* hierarchy_name = nullptr,
                                                    CDB_READ_CHECK check = CDB_READ_CHECKED);
GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_netlist_file(const std::string& path,
                                                         std::string* hierarchy_name = nullptr,
                                                         CDB_READ_CHECK check = CDB_READ_CHECKED);
GW_HOST_API std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_netlist_string(std::string_view text,
                                                           const std::string& file_name_for_errors,
                                                           std::string* hierarchy_name = nullptr,
                                                           CDB_READ_CHECK check = CDB_READ_CHECKED);
