// ROM nodes (CDB_SGATE_SYNC_ROM, cdb_mac.h): their contents, and their function as the simulator
// and the writers see it.
//
// A ROM node has one input per read-address bit (port type 36, index k for address bit k), its
// write-enable side (port type 32, tied to GND) and one output per data bit, in bit order. Its
// contents are the words m_contents[i] (bit j of a word is data bit j; a missing word reads 0).
// The read is combinational: the register stage of a synchronous ROM stays a plain register in
// front of its address, as the MAC cells leave theirs outside.
#pragma once

#include "gw_export.h"

#include <vector>

#include "cdb_mac.h"
#include "cdb_sgate_sys.h"
#include "wtl_bool_vector_sys.h"

constexpr unsigned CDB_ROM_PORT_ADDRESS = 36;
constexpr unsigned CDB_ROM_PORT_WRITE_ENABLE = 32;
// The widest address a ROM node may have: its lowered trees and its file form grow with the words.
constexpr unsigned CDB_ROM_MAX_ADDRESS_WIDTH = 20;

class HDB_ACTION_PT;

// The ROM node, or null.
GW_HOST_API CDB_SGATE_SYNC_ROM* cdb_cast_to_rom(CDB_SGATE_NODE* n);
GW_HOST_API const CDB_SGATE_SYNC_ROM* cdb_cast_to_rom(const CDB_SGATE_NODE* n);

// Reads words first_word..last_word of the ROM's initial contents into bits: bit j of word i at
// position j * depth + (i - first_word), depth = last_word - first_word + 1, for every data bit
// j. Other positions are left as they are. False (bits untouched) for a node that is no ROM, an
// empty or reversed range, or a vector too small for depth * data width bits. The action point
// is where a host would look up a contents file; this host keeps the contents on the node.
GW_HOST_API bool cdb_set_ram_content(const CDB_SGATE_NODE* ram, WTL_BOOL_VECTOR* bits, unsigned first_word,
                                     unsigned last_word, const HDB_ACTION_PT* action_point);

// One output of a lookup table over select inputs (select[k] is bit k of the entry's index; an
// input absent or not connected reads 0): a tree of 2:1 MUXes in the netlist, shared subtrees of
// equal constants folded. Null, with *constant set, when the table reads one constant.
GW_HOST_API CDB_SGATE_OTERM* cdb_build_table_output(CDB_SGATE_NETLIST* netlist,
                                                    const std::vector<const CDB_SGATE_ITERM*>& select,
                                                    const std::vector<bool>& table, bool* constant);

GW_HOST_API bool cdb_netlist_has_rom_nodes(const CDB_SGATE_NETLIST* netlist);
// Replaces every ROM node by MUX trees of its function and destroys it; its outputs' fanouts and
// instance names move to the trees (listed in `moved` when given). A ROM of more than 20 address
// bits is an internal error.
GW_HOST_API void cdb_lower_rom_nodes(CDB_SGATE_NETLIST* netlist, std::vector<CDB_LOWERED_OUTPUT>* moved = nullptr);
