// Yosys memories as RAM blocks: $mem and $mem_v2 cells one to one, and the $memrd*, $memwr* and
// $meminit* cells of one memory collected into one block with the module's "memories" entry (write
// ports in port-id order with their priorities, read ports in file order, initial words applied in
// priority order). Ports wider than the memory (a multiple of its width, for a power-of-two number
// of words) become one port per word, the low address bits of each fixed to the word's place.
#include "cdb_yosys_json_mem.h"

#include <algorithm>

#include "cdb_blif.h"

namespace {

// One write port of one memory word per address. addr, data and en hold net handles, bit 0 first,
// with one enable for each data bit. An unclocked port keeps clk at YJ_MEM_UNDEF, and build() then
// makes no clock input for it.
struct WPORT {
  bool clocked = true, rising = true;
  uint32_t clk = YJ_MEM_UNDEF;
  std::vector<uint32_t> addr, data, en;
  // Element q is true when this port wins over write port q, where q is an index into MEMORY::wr
  // and not a Yosys port id.
  std::vector<bool> prio;  // over the write ports before it
};

// One read port of one word. The defaults describe a port without controls: enable tied to
// YJ_MEM_VCC, both resets to YJ_MEM_GND. An unclocked port keeps them, because both readers fill
// clk, en, arst and srst only when the port is clocked.
struct RPORT {
  bool clocked = false, rising = true, ce_over_srst = false;
  uint32_t clk = YJ_MEM_UNDEF, en = YJ_MEM_VCC, arst = YJ_MEM_GND, srst = YJ_MEM_GND;
  std::vector<uint32_t> addr, data;
  // One character per data bit, bit 0 first, '0', '1' or 'x'; slice() pads values that are short
  // or absent with 'x'.
  std::string init, arst_value, srst_value;
  // Both are indexed by write port position in MEMORY::wr, so the write ports must be complete
  // before a read port is filled in.
  std::vector<bool> transparent, collision_x;
};

// The common form that from_mem_cell and from_port_cells fill and build() turns into a RAM block.
// init holds width * size characters, with bit b of word i at i * width + b, where word 0 is the
// word at address offset.
struct MEMORY {
  std::string name;
  unsigned width = 0, size = 0, abits = 0;
  int64_t offset = 0;
  std::string init;
  std::vector<WPORT> wr;
  std::vector<RPORT> rd;
};

// Reads the cells of one module's memories. Every check ends in fail(), which throws, so a helper
// that returns has delivered a usable value. The file name and prefix are held by reference and
// must outlive the builder.
class BUILDER {
 public:
  BUILDER(const std::string& file, const std::string& prefix) : m_file(file), m_prefix(prefix) {}

  [[noreturn]] void fail(const YJ_MEM_CELL& c, const std::string& reason) const {
    throw CDB_IMPORT_ERROR(m_file, c.m_line, c.m_name, reason, c.m_type);
  }

  // A cell whose parameters are not a JSON object is treated as having none, so a required
  // parameter is then reported as missing by name.
  const JSON_LITE_VALUE* param(const YJ_MEM_CELL& c, const char* name, bool required) const {
    const JSON_LITE_VALUE* p = c.m_params.is_object() ? c.m_params.find(name) : nullptr;
    if (!p && required) fail(c, std::string("missing parameter ") + name);
    return p;
  }
  // A bit-string parameter, bit 0 first; an absent optional one is "".
  std::string bits(const YJ_MEM_CELL& c, const char* name, bool required = true) const {
    const JSON_LITE_VALUE* p = param(c, name, required);
    if (!p) return "";
    std::string problem;
    std::string out = yj_param_bit_string(*p, name, &problem);
    if (!problem.empty()) fail(c, problem);
    // With 'z' folded into 'x', callers have only '0', '1' and 'x' to tell apart.
    for (char& ch : out)
      if (ch == 'z') ch = 'x';
    return out;
  }
  // Bits lo .. lo + n - 1 of a bit-string parameter, 'x' beyond its end (Yosys pads with zeros
  // only where it writes the whole width).
  static std::string slice(const std::string& b, size_t lo, size_t n, char fill = '0') {
    // Reading past the end is allowed and yields the fill character: slice("1011", 2, 4, 'x')
    // gives "11xx".
    std::string out;
    for (size_t i = 0; i < n; ++i) out += lo + i < b.size() ? b[lo + i] : fill;
    return out;
  }
  // An 'x' bit and a bit past the end both count as 0, so a short or absent mask reads as having
  // no further flags set.
  static bool bit(const std::string& b, size_t i) { return i < b.size() && b[i] == '1'; }
  // Only the upper end is checked against limit; a negative value passes, and callers that cannot
  // take one go through count(). The 32-bit sign rule depends on the length of the string: 32 ones
  // give -1, while a parameter written as a JSON integer arrives as 63 characters and stays
  // positive.
  int64_t integer(const YJ_MEM_CELL& c, const char* name, int64_t limit) const {
    std::string b = bits(c, name);
    int64_t v = 0;
    for (size_t i = 0; i < b.size(); ++i) {
      if (b[i] == 'x') fail(c, std::string("parameter ") + name + " has undefined bits");
      if (b[i] != '1') continue;
      // Set bits from 62 up are refused before the shift, which keeps the value well inside
      // int64_t. Leading zeros of any length are accepted.
      if (i >= 62) fail(c, std::string("parameter ") + name + " is too large");
      v |= int64_t(1) << i;
    }
    // Yosys writes OFFSET and the like as 32-bit values: a set top bit of 32 is a negative number.
    if (b.size() == 32 && b[31] == '1') v -= int64_t(1) << 32;
    if (v > limit) fail(c, std::string("parameter ") + name + " = " + std::to_string(v) + " is too large");
    return v;
  }
  unsigned count(const YJ_MEM_CELL& c, const char* name, int64_t limit = 1 << 24) const {
    int64_t v = integer(c, name, limit);
    if (v < 0) fail(c, std::string("parameter ") + name + " is negative");
    return static_cast<unsigned>(v);
  }
  std::string memid(const YJ_MEM_CELL& c) const {
    const JSON_LITE_VALUE* p = param(c, "MEMID", true);
    if (!p->is_string() || p->get_string().empty()) fail(c, "parameter MEMID must be a memory name");
    return p->get_string();
  }
  // Returns the connection only when it has exactly the width that the parameters imply. The
  // callers index the result and cut it with part() without further range checks, so this
  // comparison is what keeps them in bounds. The reference points into the cell, or to a static
  // empty vector.
  const std::vector<uint32_t>& port(const YJ_MEM_CELL& c, const char* name, size_t width) const {
    static const std::vector<uint32_t> none;
    auto it = c.m_ports.find(name);
    if (it == c.m_ports.end()) {
      // A port of width 0 may be left out: a memory without read ports needs no RD_ADDR or RD_DATA
      // connection.
      if (width == 0) return none;
      fail(c, std::string("missing connection of port ") + name);
    }
    if (it->second.size() != width)
      fail(c, std::string("port ") + name + " has " + std::to_string(it->second.size()) +
                  " bits where the parameters give " + std::to_string(width));
    return it->second;
  }
  // An unknown port is an error instead of being dropped silently, since ignoring it would import
  // a memory that behaves differently from the file.
  void check_ports(const YJ_MEM_CELL& c, std::initializer_list<const char*> names) const {
    for (const auto& [name, bits] : c.m_ports) {
      bool known = false;
      for (const char* n : names) known = known || name == n;
      if (!known) fail(c, "unexpected port " + name);
    }
  }
  // No range check here: lo + n must not exceed v.size(), which holds because the vectors come
  // from port() with a checked width.
  static std::vector<uint32_t> part(const std::vector<uint32_t>& v, size_t lo, size_t n) {
    return std::vector<uint32_t>(v.begin() + static_cast<ptrdiff_t>(lo), v.begin() + static_cast<ptrdiff_t>(lo + n));
  }
  std::string node_name(const std::string& id) const {
    // Drops the leading backslash of a Yosys public name before adding the instance prefix: "\ram"
    // under the prefix "u1|" becomes "u1|ram".
    return m_prefix + (!id.empty() && id[0] == '\\' ? id.substr(1) : id);
  }

  // The words a port of `width` bits covers: 1, or a power of two when it is a multiple of the
  // memory's width.
  unsigned words_of(const YJ_MEM_CELL& c, unsigned width, unsigned mem_width, unsigned abits) const {
    if (width == mem_width) return 1;
    // k & (k - 1) is zero only for powers of two and for 0. A 32-bit port on an 8-bit memory gives
    // k = 4 and needs lg = 2 address bits; a 24-bit port gives k = 3 and is refused.
    unsigned k = mem_width ? width / mem_width : 0;
    if (mem_width == 0 || width % mem_width != 0 || (k & (k - 1)) != 0)
      fail(c, "a port of " + std::to_string(width) + " bits on a memory of " + std::to_string(mem_width) +
                  "-bit words is not supported (a port takes one word, or a power-of-two number of words)");
    unsigned lg = 0;
    while ((1u << lg) < k) ++lg;
    // word_addr() overwrites the lowest lg address bits without checking the size, so the address
    // must have at least that many.
    if (lg > abits) fail(c, "a port of " + std::to_string(k) + " words has fewer address bits than it needs");
    return k;
  }
  // The address of word i of a wide port: its low bits fixed to i.
  static std::vector<uint32_t> word_addr(const std::vector<uint32_t>& addr, unsigned words, unsigned i) {
    std::vector<uint32_t> a = addr;
    // For four words and i = 2, a[0] becomes YJ_MEM_GND and a[1] YJ_MEM_VCC, while the bits above
    // still come from the port's address.
    for (unsigned b = 0; (1u << b) < words; ++b) a[b] = ((i >> b) & 1) ? YJ_MEM_VCC : YJ_MEM_GND;
    return a;
  }

  // Fills the memory from a single cell whose parameters and ports pack all read and write ports
  // one after the other: port p owns bits p * w to p * w + w - 1 of the data, and p * ab to p * ab
  // + ab - 1 of the address. Sizes are validated first, then all connections are checked against
  // them, and only then are the ports cut out.
  void from_mem_cell(const YJ_MEM_CELL& c, MEMORY& m) const {
    const bool v2 = c.m_type == "$mem_v2";
    if (v2)
      check_ports(c, {"RD_CLK", "RD_EN", "RD_ARST", "RD_SRST", "RD_ADDR", "RD_DATA", "WR_CLK", "WR_EN", "WR_ADDR",
                      "WR_DATA"});
    else
      check_ports(c, {"RD_CLK", "RD_EN", "RD_ADDR", "RD_DATA", "WR_CLK", "WR_EN", "WR_ADDR", "WR_DATA"});
    m.name = node_name(memid(c));
    m.width = count(c, "WIDTH");
    m.size = count(c, "SIZE", UINT32_MAX);
    m.abits = count(c, "ABITS", 64);
    m.offset = integer(c, "OFFSET", int64_t(1) << 40);
    if (m.width == 0) fail(c, "a memory of width 0 is not supported");
    if (m.abits > 32) fail(c, "a memory with more than 32 address bits is not supported");
    // The product is formed in 64 bits, since width and size can each pass their own limit and
    // still overflow 32 bits together. The check comes before the initial contents are allocated,
    // at one character per bit.
    if (uint64_t(m.width) * m.size > (uint64_t(1) << 26))
      fail(c, "a memory of " + std::to_string(uint64_t(m.width) * m.size) + " bits is too large (at most 2^26)");
    const unsigned nr = count(c, "RD_PORTS"), nw = count(c, "WR_PORTS"), w = m.width, ab = m.abits;
    std::string init = bits(c, "INIT", false);
    // A short or absent INIT leaves the remaining bits undefined, and one that is too long is cut,
    // so init has exactly one character per memory bit.
    m.init = slice(init, 0, size_t(w) * m.size, 'x');
    const std::string rclk_en = bits(c, "RD_CLK_ENABLE"), rclk_pol = bits(c, "RD_CLK_POLARITY");
    const std::string wclk_en = bits(c, "WR_CLK_ENABLE"), wclk_pol = bits(c, "WR_CLK_POLARITY");
    const auto& rclk = port(c, "RD_CLK", nr);
    const auto& ren = port(c, "RD_EN", nr);
    const auto& raddr = port(c, "RD_ADDR", size_t(nr) * ab);
    const auto& rdata = port(c, "RD_DATA", size_t(nr) * w);
    const auto& wclk = port(c, "WR_CLK", nw);
    const auto& wen = port(c, "WR_EN", size_t(nw) * w);
    const auto& waddr = port(c, "WR_ADDR", size_t(nw) * ab);
    const auto& wdata = port(c, "WR_DATA", size_t(nw) * w);
    std::string prio, trans, coll, ce, rinit, rarst, rsrst, rtrans;
    if (v2) {
      prio = bits(c, "WR_PRIORITY_MASK");
      trans = bits(c, "RD_TRANSPARENCY_MASK");
      coll = bits(c, "RD_COLLISION_X_MASK");
      ce = bits(c, "RD_CE_OVER_SRST");
      rinit = bits(c, "RD_INIT_VALUE");
      rarst = bits(c, "RD_ARST_VALUE");
      rsrst = bits(c, "RD_SRST_VALUE");
    } else {
      rtrans = bits(c, "RD_TRANSPARENT");
    }
    // check_ports() has already refused these two ports on a $mem cell, so width 0 yields the
    // empty vector there; it is not indexed because the reads below depend on v2.
    const auto& rarst_p = v2 ? port(c, "RD_ARST", nr) : port(c, "RD_ARST", 0);
    const auto& rsrst_p = v2 ? port(c, "RD_SRST", nr) : port(c, "RD_SRST", 0);
    // Write ports come first because the read ports below look at their clocked flags.
    // WR_PRIORITY_MASK is a matrix with nw bits per port: with three write ports, bit 2 * 3 + 1 =
    // 7 says whether port 2 wins over port 1. Only the bits for earlier ports are read.
    for (unsigned p = 0; p < nw; ++p) {
      WPORT wp;
      wp.clocked = bit(wclk_en, p);
      wp.rising = bit(wclk_pol, p);
      wp.clk = wp.clocked ? wclk[p] : YJ_MEM_UNDEF;
      wp.addr = part(waddr, size_t(p) * ab, ab);
      wp.data = part(wdata, size_t(p) * w, w);
      wp.en = part(wen, size_t(p) * w, w);
      // Without a mask (the first form of the cell) a later port wins over every earlier one.
      for (unsigned q = 0; q < p; ++q) wp.prio.push_back(v2 ? bit(prio, size_t(p) * nw + q) : true);
      m.wr.push_back(std::move(wp));
    }
    for (unsigned p = 0; p < nr; ++p) {
      RPORT rp;
      rp.clocked = bit(rclk_en, p);
      rp.rising = bit(rclk_pol, p);
      rp.addr = part(raddr, size_t(p) * ab, ab);
      rp.data = part(rdata, size_t(p) * w, w);
      if (rp.clocked) {
        rp.clk = rclk[p];
        rp.en = ren[p];
        if (v2) {
          rp.arst = rarst_p[p];
          rp.srst = rsrst_p[p];
        }
      }
      if (v2) {
        rp.ce_over_srst = bit(ce, p);
        rp.init = slice(rinit, size_t(p) * w, w, 'x');
        rp.arst_value = slice(rarst, size_t(p) * w, w, 'x');
        rp.srst_value = slice(rsrst, size_t(p) * w, w, 'x');
        for (unsigned q = 0; q < nw; ++q) {
          // Both masks have one row of nw bits per read port: with two write ports, read port 1
          // and write port 0 meet at bit 1 * 2 + 0 = 2.
          rp.transparent.push_back(bit(trans, size_t(p) * nw + q));
          rp.collision_x.push_back(bit(coll, size_t(p) * nw + q));
        }
      } else {
        // The $mem cell has no parameters for these values, so every bit of them is undefined.
        rp.init = rp.arst_value = rp.srst_value = std::string(w, 'x');
        // Transparent to every clocked write port (the first form has one flag per read port).
        for (unsigned q = 0; q < nw; ++q) {
          rp.transparent.push_back(rp.clocked && bit(rtrans, p) && m.wr[q].clocked);
          rp.collision_x.push_back(false);
        }
      }
      m.rd.push_back(std::move(rp));
    }
  }

  // The $memrd*, $memwr*, $meminit* cells of one memory.
  void from_port_cells(const std::string& id, const JSON_LITE_VALUE* entry, const std::vector<const YJ_MEM_CELL*>& cs,
                       MEMORY& m) const {
    // The list must not be empty. Its first cell also supplies the line and name for errors that
    // concern the memory as a whole.
    const YJ_MEM_CELL& first = *cs.front();
    const std::string short_id = !id.empty() && id[0] == '\\' ? id.substr(1) : id;
    if (!entry || !entry->is_object())
      fail(first, "memory '" + short_id + "' is not in the module's \"memories\" section");
    // Reads a number from the "memories" entry. Negative values are passed through, so width and
    // size are range-checked below before they are narrowed to unsigned.
    auto field = [&](const char* key, bool required, int64_t dflt) -> int64_t {
      const JSON_LITE_VALUE* v = entry->find(key);
      if (!v) {
        if (required) fail(first, "the \"memories\" entry of '" + short_id + "' has no \"" + key + "\"");
        return dflt;
      }
      if (!v->is_integer()) fail(first, "\"" + std::string(key) + "\" of memory '" + short_id + "' must be a number");
      return v->get_integer();
    };
    m.name = node_name(id);
    int64_t width = field("width", true, 0), size = field("size", true, 0);
    m.offset = field("start_offset", false, 0);
    if (width <= 0 || width > (1 << 24))
      fail(first, "memory '" + short_id + "' has a width of " + std::to_string(width));
    if (size < 0 || size > int64_t(UINT32_MAX))
      fail(first, "memory '" + short_id + "' has a size of " + std::to_string(size));
    m.width = static_cast<unsigned>(width);
    m.size = static_cast<unsigned>(size);
    if (uint64_t(m.width) * m.size > (uint64_t(1) << 26))
      fail(first, "a memory of " + std::to_string(uint64_t(m.width) * m.size) + " bits is too large (at most 2^26)");
    // The address width: the widest port's (the initialisation cells give 32 bits for any memory).
    for (const YJ_MEM_CELL* c : cs)
      if (c->m_type.compare(0, 8, "$meminit") != 0) m.abits = std::max(m.abits, count(*c, "ABITS", 64));
    if (m.abits > 32) fail(first, "a memory with more than 32 address bits is not supported");
    // Brings a cell's address to the common width of the memory by adding YJ_MEM_GND above it: a
    // 2-bit address on a memory with 4 address bits gets two grounded upper bits. build() relies
    // on this, as it reads m.abits bits from every port.
    auto address = [&](const YJ_MEM_CELL& c, const std::vector<uint32_t>& a) {
      std::vector<uint32_t> out(m.abits, YJ_MEM_GND);
      for (size_t i = 0; i < a.size(); ++i) {
        if (i < m.abits) out[i] = a[i];
        else if (a[i] != YJ_MEM_GND && a[i] != YJ_MEM_UNDEF)
          fail(c, "the address has more bits than the memory's ports");
      }
      return out;
    };
    // Write ports, by port id (the first form: by its PRIORITY); the id each word of a port has.
    struct WCELL {
      const YJ_MEM_CELL* c;
      int64_t order;
    };
    std::vector<WCELL> writes;
    std::vector<const YJ_MEM_CELL*> reads, inits;
    for (const YJ_MEM_CELL* c : cs) {
      if (c->m_type == "$memwr_v2") writes.push_back({c, integer(*c, "PORTID", INT32_MAX)});
      else if (c->m_type == "$memwr") writes.push_back({c, integer(*c, "PRIORITY", INT32_MAX)});
      else if (c->m_type.compare(0, 6, "$memrd") == 0) reads.push_back(c);
      else inits.push_back(c);
    }
    // The position after sorting becomes the write port index. The sort is stable, so cells with
    // equal keys stay in file order and the result is repeatable.
    std::stable_sort(writes.begin(), writes.end(), [](const WCELL& a, const WCELL& b) { return a.order < b.order; });
    // Needed because one cell may become several ports: the masks in the file count port ids,
    // while the RAM block counts write ports. If id 0 is two words wide and id 1 one word, id 1
    // maps to index 2.
    std::map<int64_t, std::vector<unsigned>> ports_of_id;  // $memwr_v2 port id -> write port indices
    for (const WCELL& wc : writes) {
      const YJ_MEM_CELL& c = *wc.c;
      const bool v2 = c.m_type == "$memwr_v2";
      check_ports(c, {"CLK", "EN", "ADDR", "DATA"});
      const unsigned w = count(c, "WIDTH"), ab = count(c, "ABITS", 64);
      const unsigned k = words_of(c, w, m.width, m.abits);
      const bool clocked = bit(bits(c, "CLK_ENABLE"), 0), rising = bit(bits(c, "CLK_POLARITY"), 0);
      const auto& clk = port(c, "CLK", 1);
      const auto addr = address(c, port(c, "ADDR", ab));
      const auto& data = port(c, "DATA", w);
      const auto& en = port(c, "EN", w);
      const std::string prio = v2 ? bits(c, "PRIORITY_MASK", false) : "";
      std::vector<bool> over;  // over the write ports made so far
      // For $memwr the port wins over all those sorted before it; for $memwr_v2 it wins over none
      // until the mask says so.
      for (size_t q = 0; q < m.wr.size(); ++q) over.push_back(!v2);
      // A set mask bit for one id spreads to every word of that port: with id 0 covering indices 0
      // and 1, bit 0 sets over[0] and over[1].
      if (v2)
        for (const auto& [pid, idx] : ports_of_id)
          if (pid >= 0 && bit(prio, static_cast<size_t>(pid)))
            for (unsigned q : idx) over[q] = true;
      std::vector<unsigned> mine;
      for (unsigned i = 0; i < k; ++i) {
        WPORT wp;
        wp.clocked = clocked;
        wp.rising = rising;
        // The handle of an unclocked port is dropped, so whatever the file connects to CLK does
        // not become an input.
        wp.clk = clocked ? clk[0] : YJ_MEM_UNDEF;
        wp.addr = word_addr(addr, k, i);
        wp.data = part(data, size_t(i) * m.width, m.width);
        wp.en = part(en, size_t(i) * m.width, m.width);
        // over covers only the ports of earlier cells; m.wr has since grown by the earlier words
        // of this same cell, and the resize below fills in those entries.
        wp.prio = over;
        wp.prio.resize(m.wr.size(), true);  // words of one port never meet: any order will do
        mine.push_back(static_cast<unsigned>(m.wr.size()));
        m.wr.push_back(std::move(wp));
      }
      // Registered only after all words are made, so a port's own id is not consulted for its own
      // priorities. Cells of the first form get a running number, which serves just to let the
      // read ports below visit their indices.
      if (v2) ports_of_id[wc.order] = mine;
      else ports_of_id[static_cast<int64_t>(ports_of_id.size())] = mine;
    }
    // Reads are handled after all writes, since their flags need one entry for each write port.
    // Each cell is split into k ports like the writes, and its reset and initial values are split
    // along with the data.
    for (const YJ_MEM_CELL* cp : reads) {
      const YJ_MEM_CELL& c = *cp;
      const bool v2 = c.m_type == "$memrd_v2";
      if (v2) check_ports(c, {"CLK", "EN", "ARST", "SRST", "ADDR", "DATA"});
      else check_ports(c, {"CLK", "EN", "ADDR", "DATA"});
      const unsigned w = count(c, "WIDTH"), ab = count(c, "ABITS", 64);
      const unsigned k = words_of(c, w, m.width, m.abits);
      const bool clocked = bit(bits(c, "CLK_ENABLE"), 0), rising = bit(bits(c, "CLK_POLARITY"), 0);
      const auto addr = address(c, port(c, "ADDR", ab));
      const auto& data = port(c, "DATA", w);
      std::string trans, coll, init, arst, srst;
      bool ce = false, all_trans = false;
      if (v2) {
        trans = bits(c, "TRANSPARENCY_MASK", false);
        coll = bits(c, "COLLISION_X_MASK", false);
        init = bits(c, "INIT_VALUE", false);
        arst = bits(c, "ARST_VALUE", false);
        srst = bits(c, "SRST_VALUE", false);
        ce = bit(bits(c, "CE_OVER_SRST", false), 0);
      } else {
        all_trans = bit(bits(c, "TRANSPARENT", false), 0);
      }
      for (unsigned i = 0; i < k; ++i) {
        RPORT rp;
        rp.clocked = clocked;
        rp.rising = rising;
        rp.ce_over_srst = ce;
        if (clocked) {
          // CLK, EN and the resets are looked up only for a clocked port, so an unclocked cell may
          // leave them unconnected.
          rp.clk = port(c, "CLK", 1)[0];
          rp.en = port(c, "EN", 1)[0];
          if (v2) {
            rp.arst = port(c, "ARST", 1)[0];
            rp.srst = port(c, "SRST", 1)[0];
          }
        }
        rp.addr = word_addr(addr, k, i);
        rp.data = part(data, size_t(i) * m.width, m.width);
        rp.init = slice(init, size_t(i) * m.width, m.width, 'x');
        rp.arst_value = slice(arst, size_t(i) * m.width, m.width, 'x');
        rp.srst_value = slice(srst, size_t(i) * m.width, m.width, 'x');
        rp.transparent.assign(m.wr.size(), false);
        rp.collision_x.assign(m.wr.size(), false);
        for (const auto& [pid, idx] : ports_of_id)
          for (unsigned q : idx) {
            // $memrd_v2 gives one flag per write port id, which goes to all words of that port.
            // $memrd has a single flag, applied to the clocked write ports alone. The next line
            // clears the flag for an unclocked read port.
            const bool t = v2 ? (pid >= 0 && bit(trans, static_cast<size_t>(pid))) : all_trans && m.wr[q].clocked;
            rp.transparent[q] = t && clocked;
            rp.collision_x[q] = v2 && pid >= 0 && bit(coll, static_cast<size_t>(pid));
          }
        m.rd.push_back(std::move(rp));
      }
    }
    // Initial contents: the words of every initialisation cell, lower priorities first.
    m.init.assign(size_t(m.width) * m.size, 'x');
    struct ICELL {
      const YJ_MEM_CELL* c;
      int64_t prio;
    };
    std::vector<ICELL> ordered;
    for (const YJ_MEM_CELL* c : inits) {
      // $meminit_v2 must carry a PRIORITY; on the first form it may be missing and then counts as
      // 0.
      const bool has_priority = c->m_type == "$meminit_v2" || param(*c, "PRIORITY", false);
      ordered.push_back({c, has_priority ? integer(*c, "PRIORITY", INT32_MAX) : 0});
    }
    // The order decides the result where cells overlap, because each one overwrites the bits
    // before it. Among equal priorities the later cell in the file wins, which needs the stable
    // sort.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ICELL& a, const ICELL& b) { return a.prio < b.prio; });
    for (const ICELL& ic : ordered) {
      const YJ_MEM_CELL& c = *ic.c;
      const bool v2 = c.m_type == "$meminit_v2";
      if (v2) check_ports(c, {"ADDR", "DATA", "EN"});
      else check_ports(c, {"ADDR", "DATA"});
      const unsigned w = count(c, "WIDTH"), ab = count(c, "ABITS", 64), words = count(c, "WORDS");
      if (w != m.width)
        fail(c, "the initial words have " + std::to_string(w) + " bits; the memory's words have " +
                    std::to_string(m.width));
      // The address is assembled from constant handles, bit 0 first. Limiting it to 40 bits leaves
      // room in int64_t for adding the word number and subtracting the offset.
      int64_t a = 0;
      const auto& addr = port(c, "ADDR", ab);
      for (size_t i = 0; i < addr.size(); ++i) {
        if (addr[i] != YJ_MEM_GND && addr[i] != YJ_MEM_VCC) fail(c, "the address of initial words must be a constant");
        if (addr[i] == YJ_MEM_VCC) {
          if (i >= 40) fail(c, "the address of the initial words is out of range");
          a |= int64_t(1) << i;
        }
      }
      const auto& data = port(c, "DATA", size_t(w) * words);
      const std::vector<uint32_t> en = v2 ? port(c, "EN", w) : std::vector<uint32_t>(w, YJ_MEM_VCC);
      for (unsigned k = 0; k < words; ++k) {
        // ADDR counts from the memory's start_offset: with offset 16, address 18 and k = 1 the
        // word is 3, and at 8 bits per word it fills init from position 24.
        const int64_t word = a + k - m.offset;
        if (word < 0 || word >= static_cast<int64_t>(m.size)) continue;  // outside the memory: no effect
        for (unsigned b = 0; b < w; ++b) {
          // A masked-off bit keeps what a lower priority cell wrote, or 'x'.
          if (en[b] == YJ_MEM_GND) continue;
          if (en[b] != YJ_MEM_VCC) fail(c, "the enables of initial words must be constants");
          const uint32_t d = data[size_t(k) * w + b];
          const char v = d == YJ_MEM_VCC ? '1' : d == YJ_MEM_GND ? '0' : d == YJ_MEM_UNDEF ? 'x' : '?';
          if (v == '?') fail(c, "initial words must be constants");
          m.init[size_t(word) * m.width + b] = v;
        }
      }
    }
  }

  // Creates the block with its settings and ports, then lists which net handle goes to which
  // terminal. It connects nothing itself: the pairs are returned in m_inputs and m_outputs. The
  // cell is passed through in m_cell.
  YJ_MEM_RESULT build(const MEMORY& m, const YJ_MEM_CELL* cell) const {
    YJ_MEM_RESULT r;
    r.m_cell = cell;
    auto* ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK(m.name.c_str(), m.width, m.size, m.abits, m.offset);
    r.m_node = ram;
    ram->m_init = m.init;
    for (const WPORT& w : m.wr) {
      CDB_RAM_WRITE_PORT p;
      p.m_clocked = w.clocked;
      p.m_clk_rising = w.rising;
      // Trailing false entries are trimmed, here and for the read port masks, so {true, false,
      // false} and {true} give the same stored setting.
      p.m_priority = w.prio;
      while (!p.m_priority.empty() && !p.m_priority.back()) p.m_priority.pop_back();
      ram->m_write_ports.push_back(p);
    }
    for (const RPORT& rd : m.rd) {
      CDB_RAM_READ_PORT p;
      p.m_clocked = rd.clocked;
      p.m_clk_rising = rd.rising;
      p.m_ce_over_srst = rd.ce_over_srst;
      p.m_init_value = rd.init;
      p.m_arst_value = rd.arst_value;
      p.m_srst_value = rd.srst_value;
      p.m_transparent = rd.transparent;
      p.m_collision_x = rd.collision_x;
      while (!p.m_transparent.empty() && !p.m_transparent.back()) p.m_transparent.pop_back();
      while (!p.m_collision_x.empty() && !p.m_collision_x.back()) p.m_collision_x.pop_back();
      ram->m_read_ports.push_back(p);
    }
    // This comes after all ports are added and before the first port_iterm() or read_data() call,
    // which look up terminals by port and bit.
    ram->create_terminals();
    auto in = [&](unsigned type, unsigned port, unsigned b, uint32_t h) {
      // A handle that is still undefined adds no pair. Clock, address, data and write enable go
      // through read() first and so always get a connection.
      if (h != YJ_MEM_UNDEF) r.m_inputs.emplace_back(ram->port_iterm(type, port, b), h);
    };
    auto read = [](uint32_t h) { return h == YJ_MEM_UNDEF ? YJ_MEM_GND : h; };  // an undefined bit as GND
    for (unsigned p = 0; p < m.wr.size(); ++p) {
      const WPORT& w = m.wr[p];
      if (w.clocked) in(CDB_RAM_IPORT_WR_CLK, p, 0, read(w.clk));
      for (unsigned b = 0; b < m.abits; ++b) in(CDB_RAM_IPORT_WR_ADDR, p, b, read(w.addr[b]));
      for (unsigned b = 0; b < m.width; ++b) {
        in(CDB_RAM_IPORT_WR_DATA, p, b, read(w.data[b]));
        in(CDB_RAM_IPORT_WR_EN, p, b, read(w.en[b]));
      }
    }
    for (unsigned p = 0; p < m.rd.size(); ++p) {
      const RPORT& rd = m.rd[p];
      // Control terminals are listed for clocked ports only; an unclocked port has just its
      // address and data.
      if (rd.clocked) {
        in(CDB_RAM_IPORT_RD_CLK, p, 0, read(rd.clk));
        in(CDB_RAM_IPORT_RD_EN, p, 0, rd.en);
        in(CDB_RAM_IPORT_RD_ARST, p, 0, rd.arst);
        in(CDB_RAM_IPORT_RD_SRST, p, 0, rd.srst);
      }
      for (unsigned b = 0; b < m.abits; ++b) in(CDB_RAM_IPORT_RD_ADDR, p, b, read(rd.addr[b]));
      for (unsigned b = 0; b < m.width; ++b) r.m_outputs.emplace_back(ram->read_data(p, b), rd.data[b]);
    }
    return r;
  }

 private:
  const std::string& m_file;
  const std::string& m_prefix;
};

}  // namespace

// Turns a parameter into characters with bit 0 first, whichever way the file writes it. On failure
// it sets *problem and returns ""; since "" is also the result for an empty string, callers must
// test *problem and not the return value.
std::string yj_param_bit_string(const JSON_LITE_VALUE& p, const std::string& name, std::string* problem) {
  std::string out;
  if (p.is_integer()) {
    if (p.get_integer() < 0) {
      *problem = "parameter " + name + " is negative";
      return "";
    }
    // A JSON integer gives 63 characters, enough for any non-negative int64_t: 5 becomes "101"
    // followed by 60 zeros.
    for (int i = 0; i < 63; ++i) out += ((p.get_integer() >> i) & 1) ? '1' : '0';
    return out;
  }
  if (!p.is_string()) {
    *problem = "parameter " + name + " is " + p.get_kind_phrase() + " (expected a bit string or an integer)";
    return "";
  }
  const std::string& s = p.get_string();
  for (char ch : s)
    if (ch != '0' && ch != '1' && ch != 'x' && ch != 'z') {
      *problem = "parameter " + name + " is not a bit string: \"" + s + "\"";
      return "";
    }
  out.assign(s.rbegin(), s.rend());  // Yosys writes the most significant bit first
  return out;
}

// Whole-memory cells are built as they are met, while port cells are first collected by MEMID,
// since a memory can be built only when all its ports are known. The results therefore list the
// whole-memory cells first, then the collected memories in the order of their first cell. Each
// result points into cells, so that vector must stay alive and unmoved while the results are used.
std::vector<YJ_MEM_RESULT> yj_build_memories(const std::string& file, const std::string& prefix,
                                             const JSON_LITE_VALUE* memories,
                                             const std::vector<YJ_MEM_CELL>& cells) {
  BUILDER b(file, prefix);
  std::vector<YJ_MEM_RESULT> out;
  std::vector<std::string> order;  // memory ids in the order their first cell comes
  std::map<std::string, std::vector<const YJ_MEM_CELL*>> by_id;
  for (const YJ_MEM_CELL& c : cells) {
    if (c.m_type == "$mem" || c.m_type == "$mem_v2") {
      MEMORY m;
      b.from_mem_cell(c, m);
      out.push_back(b.build(m, &c));
      continue;
    }
    std::string id = b.memid(c);
    if (!by_id.count(id)) order.push_back(id);
    by_id[id].push_back(&c);
  }
  for (const std::string& id : order) {
    const std::string key = !id.empty() && id[0] == '\\' ? id.substr(1) : id;
    const JSON_LITE_VALUE* entry = memories && memories->is_object() ? memories->find(key) : nullptr;
    // The "memories" key is tried without the leading backslash first, then as MEMID writes it. If
    // neither is found, from_port_cells reports the missing entry.
    if (!entry && memories && memories->is_object()) entry = memories->find(id);
    MEMORY m;
    b.from_port_cells(id, entry, by_id[id], m);
    // The first read cell stands for the memory in the result; a memory without one falls back to
    // its first cell of any kind.
    const YJ_MEM_CELL* driver = by_id[id].front();
    for (const YJ_MEM_CELL* c : by_id[id])
      if (c->m_type.compare(0, 6, "$memrd") == 0) {
        driver = c;
        break;
      }
    out.push_back(b.build(m, driver));
  }
  return out;
}
