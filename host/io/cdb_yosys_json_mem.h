// Memories of a Yosys JSON module as RAM blocks (the part of the Yosys JSON reader that builds
// them; private to host/io).
//
// The reader hands over the memory cells of one module instance with their connections as bit
// handles (indices into the reader's table of bits; YJ_MEM_GND and YJ_MEM_VCC are the constants)
// and gets back the RAM blocks with the handles their terminals are to be connected to (inputs)
// or drive (outputs).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"
#include "json_lite.h"

constexpr uint32_t YJ_MEM_GND = 0;
constexpr uint32_t YJ_MEM_VCC = 1;
// An undefined bit ("x", "z"): GND where it is read, left unconnected where a port allows it.
constexpr uint32_t YJ_MEM_UNDEF = 2;

struct YJ_MEM_CELL {
  std::string m_name;  // with the instance prefix
  std::string m_type;
  unsigned m_line = 0;
  // A copy of the cell's "parameters" (null when it has none): the reader reuses the cell's own
  // value for the next cell before the memories are built.
  JSON_LITE_VALUE m_params;
  std::map<std::string, std::vector<uint32_t>> m_ports;  // connections, bit 0 first
};

struct YJ_MEM_RESULT {
  CDB_SGATE_WYSIWYG_RAM_BLOCK* m_node = nullptr;
  std::vector<std::pair<CDB_SGATE_ITERM*, uint32_t>> m_inputs;
  std::vector<std::pair<CDB_SGATE_OTERM*, uint32_t>> m_outputs;
  const YJ_MEM_CELL* m_cell = nullptr;  // the cell the outputs are driven by, for messages
};

// A bit-string parameter's value, bit 0 first: a non-negative integer as its 63 low bits, or a
// string of 0, 1, x and z written most significant bit first. An empty result with *problem set
// is a value that is neither (the reason names the parameter).
std::string yj_param_bit_string(const JSON_LITE_VALUE& p, const std::string& name, std::string* problem);

// Builds one RAM block per $mem / $mem_v2 cell, and one per memory of the module's "memories"
// section from its $memrd*, $memwr* and $meminit* cells. Throws CDB_IMPORT_ERROR naming the file,
// the cell's line, the cell and the reason for what a RAM block cannot hold.
std::vector<YJ_MEM_RESULT> yj_build_memories(const std::string& file, const std::string& prefix,
                                             const JSON_LITE_VALUE* memories,
                                             const std::vector<YJ_MEM_CELL>& cells);
