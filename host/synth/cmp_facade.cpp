/*
 * Stores typed options under numbers and turns text settings into them. A setting is split into
 * number, optional instance name and value; the catalogue then decides the value's type and which
 * option set receives it: a section, the action point, the capability instance or one set per
 * instance name. Readers go through typed getters, which give null unless the number is present
 * with the type asked for. Getters that take an instance name depend on the facade registered in
 * the WCU_FACADE_UTIL singleton, so one must be registered before they can find anything.
 */
#include "cmp_facade.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "cfg_ini.h"
#include "rtl_family_info.h"

// ---------------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------------

const HDB_OPTION* HDB_OPTION_SET::find(int number) const {
  auto it = m_options.find(number);
  return it == m_options.end() ? nullptr : it->second.get();
}

// A number holds one option at a time, so setting it replaces the old one even if that had another
// type. The old object is destroyed, and pointers obtained earlier from find or a typed getter
// must not be used after that.
void HDB_OPTION_SET::set_bool(int number, bool value) {
  m_options[number] = std::make_unique<HDB_BOOL_OPTION>(number, value);
}

void HDB_OPTION_SET::set_int(int number, int value) {
  m_options[number] = std::make_unique<HDB_INT_OPTION>(number, value);
}

void HDB_OPTION_SET::set_enum(int number, int value) {
  m_options[number] = std::make_unique<HDB_ENUM_OPTION>(number, value);
}

void HDB_OPTION_SET::set_string(int number, const std::string& value) {
  m_options[number] = std::make_unique<HDB_STRING_OPTION>(number, value);
}

void HDB_OPTION_SET::remove(int number) { m_options.erase(number); }

namespace {

// The type tag is compared before the static_cast, which does no check of its own. Int and enum
// are distinct here although both hold an int: an option stored with set_enum reads as null
// through get_int_option. A null set also gives null, which lets the overloads below pass on a
// missing section or instance.
template <class T>
const T* hdb_typed(const HDB_OPTION_SET* options, int number, HDB_OPTION_TYPE type) {
  if (!options) return nullptr;
  const HDB_OPTION* o = options->find(number);
  return o && o->get_type() == type ? static_cast<const T*>(o) : nullptr;
}

}  // namespace

const HDB_BOOL_OPTION* HDB_BOOL_OPTION::get_bool_option(const HDB_OPTION_SET* options, int number) {
  return hdb_typed<HDB_BOOL_OPTION>(options, number, HDB_OPTION_BOOL);
}
const HDB_BOOL_OPTION* HDB_BOOL_OPTION::get_bool_option(const HDB_SECTION* section, int number) {
  return get_bool_option(section ? &section->options() : nullptr, number);
}
const HDB_BOOL_OPTION* HDB_BOOL_OPTION::get_bool_option(const HDB_ACTION_PT_INSTANCE* inst,
                                                        int number) {
  return get_bool_option(inst ? &inst->options() : nullptr, number);
}
// Null can mean three things to the caller: no name, no registered facade, or no such bool option
// on that instance.
const HDB_BOOL_OPTION* HDB_BOOL_OPTION::get_bool_option(const HDB_INSTANCE_NAME* name, int number) {
  const CMP_FACADE* facade = WCU_FACADE_UTIL::get_instance()->get_facade();
  if (!name || !facade) return nullptr;
  return get_bool_option(facade->get_instance_options(name->get_string()), number);
}

const HDB_INT_OPTION* HDB_INT_OPTION::get_int_option(const HDB_OPTION_SET* options, int number) {
  return hdb_typed<HDB_INT_OPTION>(options, number, HDB_OPTION_INT);
}
const HDB_INT_OPTION* HDB_INT_OPTION::get_int_option(const HDB_SECTION* section, int number) {
  return get_int_option(section ? &section->options() : nullptr, number);
}
const HDB_INT_OPTION* HDB_INT_OPTION::get_int_option(const HDB_ACTION_PT* action_pt, int number) {
  return get_int_option(action_pt ? &action_pt->options() : nullptr, number);
}

const HDB_ENUM_OPTION* HDB_ENUM_OPTION::get_enum_option(const HDB_OPTION_SET* options, int number) {
  return hdb_typed<HDB_ENUM_OPTION>(options, number, HDB_OPTION_ENUM);
}
const HDB_ENUM_OPTION* HDB_ENUM_OPTION::get_enum_option(const HDB_SECTION* section, int number) {
  return get_enum_option(section ? &section->options() : nullptr, number);
}
const HDB_ENUM_OPTION* HDB_ENUM_OPTION::get_enum_option(const HDB_INSTANCE_NAME* name, int number) {
  const CMP_FACADE* facade = WCU_FACADE_UTIL::get_instance()->get_facade();
  if (!name || !facade) return nullptr;
  return get_enum_option(facade->get_instance_options(name->get_string()), number);
}

const HDB_STRING_OPTION* HDB_STRING_OPTION::get_string_option(const HDB_OPTION_SET* options,
                                                              int number) {
  return hdb_typed<HDB_STRING_OPTION>(options, number, HDB_OPTION_STRING);
}

HDB_SECTION* HDB_SECTION::find_section(const std::vector<HDB_SECTION*>& sections, int number) {
  for (HDB_SECTION* s : sections)
    if (s && s->get_number() == number) return s;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Action point and capability instance
// ---------------------------------------------------------------------------------------------

HDB_ACTION_PT::HDB_ACTION_PT() = default;

// The action point owns its sections through raw pointers, so callers must not delete what
// get_or_create_section returns.
HDB_ACTION_PT::~HDB_ACTION_PT() {
  for (HDB_SECTION* s : m_sections) delete s;
}

// Sections stay in ascending number order because a new one goes in front of the first larger
// number: asking for 3 when 1 and 5 exist puts it between them. With no larger number it goes to
// the end. The vector holds pointers, so section pointers given out earlier survive the insertion.
HDB_SECTION* HDB_ACTION_PT::get_or_create_section(int number) {
  if (HDB_SECTION* s = find_section(number)) return s;
  auto it = std::find_if(m_sections.begin(), m_sections.end(),
                         [number](const HDB_SECTION* s) { return s->get_number() > number; });
  return *m_sections.insert(it, new HDB_SECTION(number));
}

// Deletes the section together with its options, so pointers to either become invalid. An unknown
// number changes nothing.
void HDB_ACTION_PT::remove_section(int number) {
  auto it = std::find_if(m_sections.begin(), m_sections.end(),
                         [number](const HDB_SECTION* s) { return s->get_number() == number; });
  if (it == m_sections.end()) return;
  delete *it;
  m_sections.erase(it);
}

HDB_ACTION_PT_INSTANCE::HDB_ACTION_PT_INSTANCE(const std::string& root_name)
    : m_root(std::make_unique<HDB_INSTANCE_NAME>(root_name)) {}

// ---------------------------------------------------------------------------------------------
// Option catalogue
// ---------------------------------------------------------------------------------------------

const std::vector<CMP_PROJECT_OPTION_INFO>& cmp_project_option_catalogue() {
  // Both text setters reject a number that has no row here. The last column is the section number
  // and is read only for CMP_OPTION_IN_SECTION rows; the 0 in the others has no effect. The type
  // column must agree with the getter that readers use, or they will get null.
  static const std::vector<CMP_PROJECT_OPTION_INFO> catalogue = {
      {HDB_OPTION_FORCE_TRUE_WYS_FLOW, "", HDB_OPTION_BOOL, CMP_OPTION_IN_CAP_INST, 0},
      {HDB_OPTION_MAC_CONVERSION, "", HDB_OPTION_ENUM, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_PARTITION_MAC_COUNT, "", HDB_OPTION_INT, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_ALLOW_PUDC, "allow_pudc", HDB_OPTION_BOOL, CMP_OPTION_IN_SECTION, HDB_DEFAULT_SECTION},
      {HDB_OPTION_REMOVE_ADD_OPS, "", HDB_OPTION_BOOL, CMP_OPTION_IN_SECTION, HDB_DEFAULT_SECTION},
      {HDB_OPTION_POWER_UP_LEVEL, "POWER_UP_LEVEL", HDB_OPTION_ENUM, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_USE_DSP_BLOCKS, "", HDB_OPTION_BOOL, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_ALLOW_CLOCK_ENABLE, "", HDB_OPTION_BOOL, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_KEEP_ENABLE_SOURCE, "", HDB_OPTION_BOOL, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_ALLOW_SEC_SIGNALS, "", HDB_OPTION_BOOL, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_FORCE_SCLR, "", HDB_OPTION_BOOL, CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_SYNTH_CLOCK_MUX_PROTECTION, "SYNTH_CLOCK_MUX_PROTECTION", HDB_OPTION_BOOL,
       CMP_OPTION_IN_SECTION, HDB_DEFAULT_SECTION},
      {HDB_OPTION_SYNTH_GATED_CLOCK_CONVERSION, "SYNTH_GATED_CLOCK_CONVERSION", HDB_OPTION_BOOL,
       CMP_OPTION_ON_INSTANCE, 0},
      {HDB_OPTION_MIN_REGS_PER_BDD_ENABLE, "", HDB_OPTION_INT, CMP_OPTION_IN_ACTION_PT, 0},
      {HDB_OPTION_SYNTHESIS_EFFORT, "SYNTHESIS_EFFORT", HDB_OPTION_ENUM, CMP_OPTION_IN_SECTION,
       HDB_DEFAULT_SECTION},
  };
  return catalogue;
}

const CMP_PROJECT_OPTION_INFO* cmp_find_project_option(int number) {
  for (const auto& info : cmp_project_option_catalogue())
    if (info.m_number == number) return &info;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The stand-in facade
// ---------------------------------------------------------------------------------------------

CMP_FACADE_STANDIN::CMP_FACADE_STANDIN(unsigned device_family, const std::string& design_name)
    : m_family(device_family),
      m_second_family(rtl_typical_device_family(device_family)),
      m_design_name(design_name),
      m_action_pt(std::make_unique<HDB_ACTION_PT>()),
      m_cap_inst(std::make_unique<HDB_ACTION_PT_INSTANCE>(design_name)) {
  // The default section exists from the start, so readers can find it before any option has been
  // set.
  m_action_pt->get_or_create_section(HDB_DEFAULT_SECTION);
}

// The registration is cleared only if it points to this facade; otherwise instance name lookups
// would follow a dangling pointer. Another facade registered in the meantime stays in place.
CMP_FACADE_STANDIN::~CMP_FACADE_STANDIN() {
  WCU_FACADE_UTIL* util = WCU_FACADE_UTIL::get_instance();
  if (util->get_facade() == this) util->set_facade(nullptr);
}

// The second family is derived from the first, so the two must change together.
void CMP_FACADE_STANDIN::set_device_family(unsigned family) {
  m_family = family;
  m_second_family = rtl_typical_device_family(family);
}

void CMP_FACADE_STANDIN::set_design_name(const std::string& name) {
  m_design_name = name;
  if (m_cap_inst) m_cap_inst->set_root_name(name);
}

// An unknown name gives 0, which callers cannot tell from a stored 0.
int CMP_FACADE_STANDIN::get_int_for_instance_name(const std::string& instance_name) const {
  auto it = m_instance_ints.find(instance_name);
  return it == m_instance_ints.end() ? 0 : it->second;
}

void CMP_FACADE_STANDIN::set_int_for_instance_name(const std::string& instance_name, int value) {
  m_instance_ints[instance_name] = value;
}

const HDB_OPTION_SET* CMP_FACADE_STANDIN::get_instance_options(const std::string& instance_name) const {
  auto it = m_instance_options.find(instance_name);
  return it == m_instance_options.end() ? nullptr : &it->second;
}

// Maps an option number to the set that its catalogue row names. Asking for a section option
// creates the section if it is absent, so this is not a pure lookup. Options of instance names
// give null because their set cannot be chosen without a name.
HDB_OPTION_SET* CMP_FACADE_STANDIN::option_set_for(int number) {
  const CMP_PROJECT_OPTION_INFO* info = cmp_find_project_option(number);
  if (!info) return nullptr;
  switch (info->m_place) {
    case CMP_OPTION_IN_SECTION:
      return m_action_pt ? &m_action_pt->get_or_create_section(info->m_section)->options() : nullptr;
    case CMP_OPTION_IN_ACTION_PT:
      return m_action_pt ? &m_action_pt->options() : nullptr;
    case CMP_OPTION_IN_CAP_INST:
      return m_cap_inst ? &m_cap_inst->options() : nullptr;
    case CMP_OPTION_ON_INSTANCE:
      return nullptr;  // one set per instance name (set_instance_option)
  }
  return nullptr;
}

namespace {

// Accepts a decimal integer only if it takes up the whole text: "-5" passes, while "12x", "0x10"
// and "7 " fail. Leading blanks pass because strtol skips them. On failure *out is left untouched.
bool cmp_parse_int(const char* text, int* out) {
  if (!text || !*text) return false;
  // strtol reports overflow through errno but does not clear it on success, so a value left by an
  // earlier call would make a good number fail.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Where long is wider than int, a number such as 3000000000 converts without an error, and only
  // the range test stops it.
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

namespace {

// Reads the value text by the option's type into the set.
bool cmp_set_typed_option(HDB_OPTION_SET* set, const CMP_PROJECT_OPTION_INFO& info, const char* value_text,
                          const std::string& where, std::string* error) {
  const int number = info.m_number;
  // Null is read as empty text, which fails for integers and enums and is stored as it is for
  // strings.
  const char* text = value_text ? value_text : "";
  switch (info.m_type) {
    case HDB_OPTION_BOOL: {
      bool b = false;
      if (!cfg_parse_bool(text, &b)) {
        if (error) *error = where + ": expected on or off, found \"" + text + "\"";
        return false;
      }
      set->set_bool(number, b);
      return true;
    }
    case HDB_OPTION_INT:
    case HDB_OPTION_ENUM: {
      int v = 0;
      if (!cmp_parse_int(text, &v)) {
        if (error) *error = where + ": expected an integer, found \"" + text + "\"";
        return false;
      }
      // Both types share the parser but need their own setter, since the getters test the stored
      // type. The set is touched only after a successful parse, so a bad value leaves the previous
      // option in force.
      if (info.m_type == HDB_OPTION_INT)
        set->set_int(number, v);
      else
        set->set_enum(number, v);
      return true;
    }
    case HDB_OPTION_STRING:
      set->set_string(number, text);
      return true;
  }
  return false;
}

}  // namespace

bool CMP_FACADE_STANDIN::set_project_option(int number, const char* value_text, std::string* error) {
  const CMP_PROJECT_OPTION_INFO* info = cmp_find_project_option(number);
  const std::string where = "project option " + std::to_string(number);
  if (!info) {
    if (error) *error = where + ": unknown option number";
    return false;
  }
  // Tested before option_set_for, whose null for these options would lead to the less helpful
  // message below.
  if (info->m_place == CMP_OPTION_ON_INSTANCE) {
    if (error) *error = where + ": an option of instance names (number@instance=value)";
    return false;
  }
  HDB_OPTION_SET* set = option_set_for(number);
  if (!set) {
    if (error) *error = where + ": the facade has no place for it";
    return false;
  }
  return cmp_set_typed_option(set, *info, value_text, where, error);
}

bool CMP_FACADE_STANDIN::set_instance_option(int number, const std::string& instance_name, const char* value_text,
                                             std::string* error) {
  const CMP_PROJECT_OPTION_INFO* info = cmp_find_project_option(number);
  const std::string where = "project option " + std::to_string(number);
  if (!info) {
    if (error) *error = where + ": unknown option number";
    return false;
  }
  if (info->m_place != CMP_OPTION_ON_INSTANCE) {
    if (error) *error = where + ": not an option of instance names";
    return false;
  }
  if (instance_name.empty()) {
    if (error) *error = where + ": empty instance name";
    return false;
  }
  // Finds the instance's set or creates an empty one; fresh tells which. After a bad value only a
  // fresh set is removed, so options set earlier on the same instance remain.
  auto [it, fresh] = m_instance_options.try_emplace(instance_name);
  if (cmp_set_typed_option(&it->second, *info, value_text, where, error)) return true;
  if (fresh) m_instance_options.erase(it);  // a bad value leaves no empty set behind
  return false;
}

bool CMP_FACADE_STANDIN::parse_project_option(const char* setting, std::string* error) {
  std::string s = setting ? setting : "";
  const size_t eq = s.find('=');
  const size_t at = s.find('@');
  int number = 0;
  // An @ selects the instance form only if it stands before the first =, so one inside a plain
  // value is ordinary text. The instance form splits at the last =, which lets the name contain
  // that sign: "12@a=b=1" gives number 12, instance "a=b" and value "1". The value itself
  // therefore cannot contain =.
  if (at != std::string::npos && (eq == std::string::npos || at < eq)) {
    const size_t last_eq = s.rfind('=');
    if (last_eq == std::string::npos || last_eq < at || !cmp_parse_int(s.substr(0, at).c_str(), &number)) {
      if (error) *error = "project option: expected number@instance=value, found \"" + s + "\"";
      return false;
    }
    return set_instance_option(number, s.substr(at + 1, last_eq - at - 1), s.c_str() + last_eq + 1, error);
  }
  if (eq == std::string::npos || !cmp_parse_int(s.substr(0, eq).c_str(), &number)) {
    if (error) *error = "project option: expected number=value, found \"" + s + "\"";
    return false;
  }
  // The plain form splits at the first =, so later ones belong to the value. With nothing after
  // the sign the pointer rests on the terminator and the value is empty text.
  return set_project_option(number, s.c_str() + eq + 1, error);
}

// The object is built on the first call and shared by the whole process, so a facade registered
// through it is seen by all callers.
WCU_FACADE_UTIL* WCU_FACADE_UTIL::get_instance() {
  static WCU_FACADE_UTIL util;
  return &util;
}
