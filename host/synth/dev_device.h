// The device database the sea-of-MUX pass reads: the current device, typical devices made for a
// family, and a device's structured-ASIC records.
//
// Records of kind 0 are the cells of the sea-of-MUX fabric, one per function: field 1 its ZLE
// count, field 3 its input count, field 14 its mask value (the 64-bit value of a mask over that
// input count, so that one value can stand for several input counts). Other fields read as 0.
// The typical device of family 30 holds one record for every function of two to four inputs that
// depends on all of them, its ZLE count the fewest 2:1 MUXes of a reduced decision diagram over
// any input order (dev_min_mux_count) (made when a value is first asked for); devices of other families hold no records.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class GW_HOST_API DEV_KS_INFO {
 public:
  // Appends a record and returns its index.
  int add_record(unsigned kind, uint64_t mask_value, unsigned num_inputs, unsigned zles);
  // The indices of the records of the kind whose field holds key, in the order they were added.
  // Only the mask field (14) is indexed; any other field gives no records.
  void get_matching_records(unsigned kind, unsigned field, uint64_t key, std::vector<int>& records,
                            bool unused);
  uint64_t get_record_value(unsigned kind, int record, unsigned field) const;
  size_t record_count(unsigned kind) const { return kind == 0 ? m_cells.size() : 0; }
  // The sea-of-MUX fabric's own cells: records of every function of two to four inputs that
  // depends on all of them, made when a mask value is first asked for.
  void set_fabric_cells(bool on) { m_fabric_cells = on; }

 private:
  void add_fabric_cells(uint64_t mask_value);
  bool m_fabric_cells = false;
  std::unordered_map<uint64_t, bool> m_fabric_done;
  struct CELL {
    uint64_t m_mask;
    unsigned m_inputs;
    unsigned m_zles;
  };
  std::vector<CELL> m_cells;
  std::unordered_map<uint64_t, std::vector<int>> m_by_mask;
};

class DEV_DEVICE {
 public:
  explicit DEV_DEVICE(unsigned family);
  unsigned get_family() const { return m_family; }
  DEV_KS_INFO* get_ks_info() { return &m_ks_info; }

 private:
  unsigned m_family;
  DEV_KS_INFO m_ks_info;
};

class GW_HOST_API DMGR_UTILITY {
 public:
  // The current device, or null when there is none.
  static DEV_DEVICE* get_current_device();
  // Makes a typical device of the family the current device.
  static void create_typical_device(unsigned family);
  // Drops the current device (the host's state between runs and tests).
  static void reset_current_device();
};

// The ZLE count of the device table: the fewest 2:1 MUXes of a reduced decision diagram of the
// function over any order of its inputs, where a node that is a single input (plain or
// complemented) is a data input rather than a MUX.
unsigned dev_min_mux_count(uint64_t mask_value, unsigned num_inputs);
