// The host's regression-test mode.
#include "tst_regtest.h"

#include <map>
#include <utility>

namespace {
struct TST_STATE {
  bool m_mode = false;
  std::map<std::pair<std::string, std::string>, std::string> m_values;
};
TST_STATE& tst_state() {
  static TST_STATE s;
  return s;
}
}  // namespace

bool tst_is_regtest_mode() { return tst_state().m_mode; }
void tst_set_regtest_mode(bool on) { tst_state().m_mode = on; }

std::string tst_get_value(const char* section, const char* key) {
  // A null section or key is looked up as an empty string. Using find keeps a read from adding an
  // entry.
  auto it = tst_state().m_values.find({section ? section : "", key ? key : ""});
  return it == tst_state().m_values.end() ? std::string() : it->second;
}

void tst_set_value(const char* section, const char* key, const char* value) {
  // A null value is stored as empty text, which tst_get_value returns for an unset key too.
  tst_state().m_values[{section ? section : "", key ? key : ""}] = value ? value : "";
}

void tst_reset() { tst_state() = TST_STATE(); }
