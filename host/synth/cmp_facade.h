// The compiler facade and the project settings behind it.
//
// CMP_FACADE is what the library sees of the compiler: the device family, the family of a typical
// device, the design's name, the action point (option sections by number, action-point options,
// the name manager), the capability instance (Boolean project options, the root of new names),
// the compiler flag word, and an integer answer per instance name. CMP_FACADE_STANDIN is the
// concrete facade that the host program and tests configure.
//
// Project options are typed (bool, int, enumerated, text) and kept by number in option sets: the
// option sections of the action point (section 12 is the default section), the action point's own
// options, the capability instance's options and the options assigned to instance names (a
// register, a cell). The catalogue (cmp_find_project_option) says where each known option number
// lives and what type it has, so a setting "number=value" or "number@instance=value" from the
// command line lands in the right place.
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

// Enumerated project-setting values.
enum OPTION_ENUM_VALUE_CODE : int {
  OPTION_ENUM_VALUE_NORMAL = 33,    // synthesis effort: normal
  OPTION_ENUM_VALUE_AREA = 34,      // optimisation target: area
  OPTION_ENUM_VALUE_SPEED = 35,     // optimisation target: speed
  OPTION_ENUM_VALUE_HIGH = 61,      // power-up level high
  OPTION_ENUM_VALUE_LOW = 62,       // power-up level low
  OPTION_ENUM_VALUE_BALANCED = 66,  // optimisation target: balanced
  OPTION_ENUM_VALUE_FAST = 86,      // synthesis effort: fast
  OPTION_ENUM_VALUE_MAC_KEEP = 56,     // MAC conversion: never convert the cell
  OPTION_ENUM_VALUE_MAC_CONVERT = 57,  // MAC conversion: always convert the cell
};

// Project option numbers the library reads.
enum HDB_PROJECT_OPTION_NUMBER : int {
  HDB_OPTION_FORCE_TRUE_WYS_FLOW = 307,      // bool, capability instance
  HDB_OPTION_MAC_CONVERSION = 329,           // enum, per instance name: a MAC cell's conversion
                                             // back to operators (56 never, 57 always)
  HDB_OPTION_PARTITION_MAC_COUNT = 330,      // int, per instance name: the MAC blocks the
                                             // partition rooted at the instance may use
  HDB_OPTION_ALLOW_PUDC = 332,               // bool, section 12
  HDB_OPTION_REMOVE_ADD_OPS = 335,           // bool, section 12
  HDB_OPTION_POWER_UP_LEVEL = 343,           // enum (61 high, 62 low), per instance name: a
                                             // register's, a cell's or a pin's power-up level
  HDB_OPTION_USE_DSP_BLOCKS = 400,           // bool, per instance name: off keeps the operator out
                                             // of DSP blocks
  HDB_OPTION_ALLOW_SEC_SIGNALS = 406,        // bool, per instance name: off keeps the register's
                                             // logic out of synchronous clear and load
  HDB_OPTION_FORCE_SCLR = 407,               // bool, per instance name: on makes the clear in front
                                             // of the register its synchronous clear, however narrow
  HDB_OPTION_ALLOW_CLOCK_ENABLE = 403,       // bool, per instance name: off keeps clock-enable
                                             // inference away from the register
  HDB_OPTION_KEEP_ENABLE_SOURCE = 404,       // bool, per instance name: on keeps the enables the
                                             // node drives as they are
  HDB_OPTION_SYNTH_CLOCK_MUX_PROTECTION = 489,  // bool, section 12
  HDB_OPTION_SYNTH_GATED_CLOCK_CONVERSION = 490,  // bool, per instance name (a clock's name)
  HDB_OPTION_MIN_REGS_PER_BDD_ENABLE = 494,  // int, action point
  HDB_OPTION_SYNTHESIS_EFFORT = 496,         // enum, section 12
};

constexpr int HDB_DEFAULT_SECTION = 12;

enum HDB_OPTION_TYPE : uint8_t { HDB_OPTION_BOOL, HDB_OPTION_INT, HDB_OPTION_ENUM, HDB_OPTION_STRING };

class GW_HOST_API HDB_OPTION {
 public:
  virtual ~HDB_OPTION() = default;
  int get_number() const { return m_number; }
  HDB_OPTION_TYPE get_type() const { return m_type; }

 protected:
  HDB_OPTION(int number, HDB_OPTION_TYPE type) : m_number(number), m_type(type) {}

 private:
  int m_number;
  HDB_OPTION_TYPE m_type;
};

class HDB_OPTION_SET;
class HDB_SECTION;
class HDB_ACTION_PT;
class HDB_ACTION_PT_INSTANCE;

class GW_HOST_API HDB_BOOL_OPTION : public HDB_OPTION {
 public:
  HDB_BOOL_OPTION(int number, bool value) : HDB_OPTION(number, HDB_OPTION_BOOL), m_value(value) {}
  bool get_value() const { return m_value; }
  // The option of this number and type, or null when the holder is null or lacks it.
  static const HDB_BOOL_OPTION* get_bool_option(const HDB_OPTION_SET* options, int number);
  static const HDB_BOOL_OPTION* get_bool_option(const HDB_SECTION* section, int number);
  static const HDB_BOOL_OPTION* get_bool_option(const HDB_ACTION_PT_INSTANCE* inst, int number);
  // The option of this number assigned to the instance name, as the process's current facade
  // (WCU_FACADE_UTIL) holds it; null without a name, a current facade or such an assignment.
  static const HDB_BOOL_OPTION* get_bool_option(const HDB_INSTANCE_NAME* name, int number);

 private:
  bool m_value;
};

class GW_HOST_API HDB_INT_OPTION : public HDB_OPTION {
 public:
  HDB_INT_OPTION(int number, int value) : HDB_OPTION(number, HDB_OPTION_INT), m_value(value) {}
  int get_value() const { return m_value; }
  static const HDB_INT_OPTION* get_int_option(const HDB_OPTION_SET* options, int number);
  static const HDB_INT_OPTION* get_int_option(const HDB_SECTION* section, int number);
  static const HDB_INT_OPTION* get_int_option(const HDB_ACTION_PT* action_pt, int number);

 private:
  int m_value;
};

class GW_HOST_API HDB_ENUM_OPTION : public HDB_OPTION {
 public:
  HDB_ENUM_OPTION(int number, int value) : HDB_OPTION(number, HDB_OPTION_ENUM), m_value(value) {}
  int get_value() const { return m_value; }
  static const HDB_ENUM_OPTION* get_enum_option(const HDB_OPTION_SET* options, int number);
  static const HDB_ENUM_OPTION* get_enum_option(const HDB_SECTION* section, int number);
  // The option of this number assigned to the instance name, as the process's current facade
  // (WCU_FACADE_UTIL) holds it; null without a name, a current facade or such an assignment.
  static const HDB_ENUM_OPTION* get_enum_option(const HDB_INSTANCE_NAME* name, int number);

 private:
  int m_value;
};

class GW_HOST_API HDB_STRING_OPTION : public HDB_OPTION {
 public:
  HDB_STRING_OPTION(int number, std::string value)
      : HDB_OPTION(number, HDB_OPTION_STRING), m_value(std::move(value)) {}
  const std::string& get_value() const { return m_value; }
  static const HDB_STRING_OPTION* get_string_option(const HDB_OPTION_SET* options, int number);

 private:
  std::string m_value;
};

// Options by number; setting a number again replaces the old option.
class HDB_OPTION_SET {
 public:
  const HDB_OPTION* find(int number) const;
  void set_bool(int number, bool value);
  void set_int(int number, int value);
  void set_enum(int number, int value);
  void set_string(int number, const std::string& value);
  void remove(int number);
  void clear() { m_options.clear(); }
  size_t size() const { return m_options.size(); }

 private:
  std::map<int, std::unique_ptr<HDB_OPTION>> m_options;
};

// A numbered option section.
class GW_HOST_API HDB_SECTION {
 public:
  explicit HDB_SECTION(int number) : m_number(number) {}
  int get_number() const { return m_number; }
  HDB_OPTION_SET& options() { return m_options; }
  const HDB_OPTION_SET& options() const { return m_options; }
  // The section of this number in the list, or null.
  static HDB_SECTION* find_section(const std::vector<HDB_SECTION*>& sections, int number);

 private:
  int m_number;
  HDB_OPTION_SET m_options;
};

// The name manager of an action point.
class HDB_NAME_MGR {
 public:
  // Drops names nothing refers to any more; the stand-in keeps no unused names, so it only
  // counts the calls.
  void garbage_collect() { ++m_garbage_collections; }
  unsigned get_garbage_collection_count() const { return m_garbage_collections; }
  // The id of an instance name: equal texts give equal ids, for the life of the process; ids
  // start at 1. A null name has none and gives 0.
  GW_HOST_API static unsigned get_iname_id(const HDB_INSTANCE_NAME* name);

 private:
  unsigned m_garbage_collections = 0;
};

// The action point: option sections, its own options and the name manager.
class HDB_ACTION_PT {
 public:
  HDB_ACTION_PT();
  ~HDB_ACTION_PT();
  HDB_ACTION_PT(const HDB_ACTION_PT&) = delete;
  HDB_ACTION_PT& operator=(const HDB_ACTION_PT&) = delete;

  const std::vector<HDB_SECTION*>& get_sections() const { return m_sections; }
  HDB_SECTION* find_section(int number) const { return HDB_SECTION::find_section(m_sections, number); }
  // The section of this number, created when missing.
  HDB_SECTION* get_or_create_section(int number);
  void remove_section(int number);
  HDB_OPTION_SET& options() { return m_options; }
  const HDB_OPTION_SET& options() const { return m_options; }
  HDB_NAME_MGR* get_name_mgr() { return &m_name_mgr; }

 private:
  std::vector<HDB_SECTION*> m_sections;  // ascending by number
  HDB_OPTION_SET m_options;
  HDB_NAME_MGR m_name_mgr;
};

// The capability instance: Boolean project options and the root of new names.
class HDB_ACTION_PT_INSTANCE {
 public:
  explicit HDB_ACTION_PT_INSTANCE(const std::string& root_name);
  HDB_OPTION_SET& options() { return m_options; }
  const HDB_OPTION_SET& options() const { return m_options; }
  // The instance name under which new names are rooted (never null for the stand-in).
  HDB_INSTANCE_NAME* get_rooted_at() const { return m_root.get(); }
  void set_root_name(const std::string& name) { m_root = std::make_unique<HDB_INSTANCE_NAME>(name); }

 private:
  HDB_OPTION_SET m_options;
  std::unique_ptr<HDB_INSTANCE_NAME> m_root;
};

// Bit of the compiler flag word that forces the true-WYSIWYG flow.
constexpr uint32_t CMP_FLAG_FORCE_TRUE_WYS_FLOW = 0x400000u;

// A value of a project setting of enumerated kind (the optimisation targets 34 area, 35 speed,
// 66 balanced among them).
using OPTION_ENUM_VALUE = int;

class GW_HOST_API CMP_FACADE {
 public:
  virtual ~CMP_FACADE() = default;
  // DEV_FAMILY_ENUM of the device family.
  virtual unsigned get_device_family() const = 0;
  // The family of a typical device (the argument for creating a typical device).
  virtual unsigned get_second_family() const = 0;
  virtual const char* get_design_name() const = 0;
  // Null when the compiler has none.
  virtual HDB_ACTION_PT* get_action_point() const = 0;
  virtual HDB_ACTION_PT_INSTANCE* get_capability_instance() const = 0;
  virtual uint32_t get_compiler_flags() const = 0;
  virtual void set_compiler_flags(uint32_t flags) = 0;
  // The compiler's integer answer for an instance name (0 when it has none).
  virtual int get_int_for_instance_name(const std::string& instance_name) const = 0;
  int get_int_for_instance_name(const HDB_INSTANCE_NAME* iname) const {
    return iname ? get_int_for_instance_name(iname->get_string()) : 0;
  }
  // The options assigned to an instance name, or null when it has none.
  virtual const HDB_OPTION_SET* get_instance_options(const std::string& instance_name) const = 0;
};

// Where a project option lives.
enum CMP_OPTION_PLACE : uint8_t {
  CMP_OPTION_IN_SECTION,
  CMP_OPTION_IN_ACTION_PT,
  CMP_OPTION_IN_CAP_INST,
  CMP_OPTION_ON_INSTANCE,  // assigned to instance names, one value per name
};

struct CMP_PROJECT_OPTION_INFO {
  int m_number;
  const char* m_name;  // "" when the option has no name of its own
  HDB_OPTION_TYPE m_type;
  CMP_OPTION_PLACE m_place;
  int m_section;  // for CMP_OPTION_IN_SECTION
};

// The catalogue entry of an option number, or null when the number is not known.
GW_HOST_API const CMP_PROJECT_OPTION_INFO* cmp_find_project_option(int number);
GW_HOST_API const std::vector<CMP_PROJECT_OPTION_INFO>& cmp_project_option_catalogue();

class GW_HOST_API CMP_FACADE_STANDIN : public CMP_FACADE {
 public:
  // A facade for the family, with an empty default section (12) and a capability instance rooted
  // at the design name.
  explicit CMP_FACADE_STANDIN(unsigned device_family = 0, const std::string& design_name = "top");
  ~CMP_FACADE_STANDIN() override;

  unsigned get_device_family() const override { return m_family; }
  unsigned get_second_family() const override { return m_second_family; }
  const char* get_design_name() const override { return m_design_name.c_str(); }
  HDB_ACTION_PT* get_action_point() const override { return m_action_pt.get(); }
  HDB_ACTION_PT_INSTANCE* get_capability_instance() const override { return m_cap_inst.get(); }
  uint32_t get_compiler_flags() const override { return m_compiler_flags; }
  void set_compiler_flags(uint32_t flags) override { m_compiler_flags = flags; }
  int get_int_for_instance_name(const std::string& instance_name) const override;
  using CMP_FACADE::get_int_for_instance_name;
  const HDB_OPTION_SET* get_instance_options(const std::string& instance_name) const override;

  // Sets the device family; the second family follows it (the family table's typical-device
  // family) until set_second_family is called.
  void set_device_family(unsigned family);
  void set_second_family(unsigned family) { m_second_family = family; }
  void set_design_name(const std::string& name);
  void set_int_for_instance_name(const std::string& instance_name, int value);
  // Drops the capability instance or the action point (to exercise the library's checks).
  void remove_capability_instance() { m_cap_inst.reset(); }
  void remove_action_point() { m_action_pt.reset(); }

  // Sets a project option from text: bool options take on/off/true/false/yes/no/1/0, int and
  // enum options a decimal integer, string options any text. Unknown numbers, options of
  // instance names and bad values give false with the problem in *error.
  bool set_project_option(int number, const char* value_text, std::string* error);
  // Assigns an option of instance names (CMP_OPTION_ON_INSTANCE) to one name, the value read as
  // set_project_option reads it; other options and an empty name give false.
  bool set_instance_option(int number, const std::string& instance_name, const char* value_text,
                           std::string* error);
  // Parses "number=value" or "number@instance=value" (the host program's -P) and sets it. The
  // instance name runs to the last '=', so it may hold any other character.
  bool parse_project_option(const char* setting, std::string* error);
  // The option set that holds this number (null when unknown), creating the section it needs.
  HDB_OPTION_SET* option_set_for(int number);

 private:
  unsigned m_family;
  unsigned m_second_family;
  std::string m_design_name;
  uint32_t m_compiler_flags = 0;
  std::unique_ptr<HDB_ACTION_PT> m_action_pt;
  std::unique_ptr<HDB_ACTION_PT_INSTANCE> m_cap_inst;
  std::map<std::string, int> m_instance_ints;
  std::map<std::string, HDB_OPTION_SET> m_instance_options;
};

// The process's current facade (set by the host program while it drives the library).
class GW_HOST_API WCU_FACADE_UTIL {
 public:
  static WCU_FACADE_UTIL* get_instance();
  CMP_FACADE* get_facade() const { return m_facade; }
  void set_facade(CMP_FACADE* facade) { m_facade = facade; }

 private:
  CMP_FACADE* m_facade = nullptr;
};
