// RAM blocks in the simulator, against cycle sequences computed by hand: clocked and asynchronous
// write ports with priorities and byte enables, read registers with enable, synchronous and
// asynchronous resets and power-up values, transparency, asynchronous reads, initial contents,
// reads beyond the memory and collisions as unknowns; and the netlist check and clones.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "cdb_sgate_sys.h"
#include "gw_equiv.h"
#include "sim_netlist.h"

namespace {

// A netlist of one RAM block whose every used port bit is a pin: inputs "<signal><port>[bit]"
// (wclk, wa, wd, we; rclk, ren, rarst, rsrst, ra) and outputs "q<port>[bit]".
struct RAM_NET {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = std::make_unique<CDB_SGATE_NETLIST>("ram_test");
  CDB_SGATE_WYSIWYG_RAM_BLOCK* ram = nullptr;
  std::map<std::string, CDB_SGATE_OTERM*> pins;

  CDB_SGATE_OTERM* pin(const std::string& name) {
    auto it = pins.find(name);
    if (it != pins.end()) return it->second;
    auto* io = new CDB_SGATE_IO(name.c_str(), CDB_IO_INPUT);
    nl->add_node(io);
    return pins[name] = io->get_single_oterm();
  }
  static std::string bit(const std::string& base, unsigned port, unsigned b) {
    return base + std::to_string(port) + "[" + std::to_string(b) + "]";
  }
  // Connects every terminal of the used ports to pins; clk is shared by the clocked ports.
  void wire() {
    ram->create_terminals();
    nl->add_node(ram);
    const unsigned w = ram->get_width(), ab = ram->get_abits();
    for (unsigned p = 0; p < ram->m_write_ports.size(); ++p) {
      if (ram->m_write_ports[p].m_clocked) pin("clk")->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_CLK, p));
      for (unsigned b = 0; b < ab; ++b) pin(bit("wa", p, b))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_ADDR, p, b));
      for (unsigned b = 0; b < w; ++b) {
        pin(bit("wd", p, b))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_DATA, p, b));
        pin(bit("we", p, b))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_WR_EN, p, b));
      }
    }
    for (unsigned p = 0; p < ram->m_read_ports.size(); ++p) {
      if (ram->m_read_ports[p].m_clocked) {
        pin("clk")->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_CLK, p));
        pin(bit("ren", p, 0))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_EN, p));
        pin(bit("rarst", p, 0))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_ARST, p));
        pin(bit("rsrst", p, 0))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_SRST, p));
      }
      for (unsigned b = 0; b < ab; ++b) pin(bit("ra", p, b))->insert_fanout(ram->port_iterm(CDB_RAM_IPORT_RD_ADDR, p, b));
      for (unsigned b = 0; b < w; ++b) {
        auto* o = new CDB_SGATE_IO(bit("q", p, b).c_str(), CDB_IO_OUTPUT);
        nl->add_node(o);
        ram->read_data(p, b)->insert_fanout(o->get_single_iterm());
      }
    }
  }
};

// One step: inputs as words (a bus "wa0" is set from its value), an optional clock pulse, then
// the read data expected per read port as a string of the width, most significant bit first,
// with 'x' for unknown.
struct STEP {
  std::map<std::string, uint64_t> in;
  bool clock;
  std::vector<std::string> q;
};

void run_steps(RAM_NET& net, const std::vector<STEP>& steps) {
  ASSERT_EQ(cdb_check_netlist(net.nl.get()), "");
  SIM_NETLIST sim(*net.nl, 1);
  const unsigned w = net.ram->get_width();
  auto set = [&](const std::string& name, bool v) {
    int i = sim.find_input(name);
    if (i >= 0) sim.input_words(static_cast<unsigned>(i))[0] = v ? ~0ull : 0;
  };
  sim.set_clocks(false);
  sim.reset();
  for (size_t s = 0; s < steps.size(); ++s) {
    const STEP& st = steps[s];
    for (const auto& [bus, value] : st.in)
      for (unsigned b = 0; b < 64; ++b) set(bus + "[" + std::to_string(b) + "]", (value >> b) & 1);
    sim.set_clocks(false);
    sim.settle();
    if (st.clock) {
      sim.set_clocks(true);
      sim.settle();
    }
    for (size_t p = 0; p < st.q.size(); ++p) {
      std::string got;
      for (unsigned b = w; b-- > 0;) {
        int o = sim.find_output(RAM_NET::bit("q", static_cast<unsigned>(p), b));
        const uint64_t* x = sim.output_unknown(static_cast<unsigned>(o));
        got += x && (x[0] & 1) ? 'x' : (sim.output_words(static_cast<unsigned>(o))[0] & 1) ? '1' : '0';
      }
      EXPECT_EQ(got, st.q[p]) << "step " << s << ", read port " << p;
    }
  }
}

// Four words of four bits, all addressable: two clocked write ports (port 1 wins), a read
// register (enable, both resets, transparent to port 1 only, powers up 1001) and an asynchronous
// read. Word 0 starts as 0011, the other words are undefined and read 0.
RAM_NET two_valued_ram() {
  RAM_NET n;
  n.ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK("mem", 4, 4, 2, 0);
  n.ram->m_init = "1100" + std::string(12, 'x');  // bit 0 first
  n.ram->m_write_ports.resize(2);
  n.ram->m_write_ports[1].m_priority = {true};
  CDB_RAM_READ_PORT r;
  r.m_clocked = true;
  r.m_init_value = "1001";
  r.m_arst_value = "0101";  // 1010, bit 0 first
  r.m_srst_value = "0110";
  r.m_transparent = {false, true};
  n.ram->m_read_ports.push_back(r);
  CDB_RAM_READ_PORT a;
  a.m_init_value = a.m_arst_value = a.m_srst_value = "xxxx";
  n.ram->m_read_ports.push_back(a);
  n.wire();
  return n;
}

TEST(SimRam, TwoValuedSequence) {
  RAM_NET n = two_valued_ram();
  const std::map<std::string, uint64_t> idle = {{"we0", 0}, {"we1", 0}, {"ren0", 1}, {"rarst0", 0}, {"rsrst0", 0}};
  auto with = [&](std::map<std::string, uint64_t> m) {
    for (const auto& kv : idle) m.emplace(kv.first, kv.second);
    return m;
  };
  run_steps(n, {
      // Power-up: the register shows its init value, the asynchronous port word 0.
      {with({{"ra0", 0}, {"ra1", 0}}), false, {"1001", "0011"}},
      // The register loads word 0; the asynchronous port reads the undefined word 2 as 0.
      {with({{"ra0", 0}, {"ra1", 2}}), true, {"0011", "0000"}},
      // Byte enables: port 0 writes the low two bits of word 2 (read first: the register reads
      // the old word); the asynchronous port follows at once.
      {with({{"wa0", 2}, {"wd0", 0xF}, {"we0", 0x3}, {"ra0", 2}, {"ra1", 2}}), true, {"0000", "0011"}},
      // Both ports write word 1; port 1 wins. The register is transparent to port 1: new data.
      {with({{"wa0", 1}, {"wd0", 0x5}, {"we0", 0xF}, {"wa1", 1}, {"wd1", 0xA}, {"we1", 0xF}, {"ra0", 1}, {"ra1", 1}}),
       true, {"1010", "1010"}},
      // Port 1 wins only on the bits it writes: port 0 writes 1101, port 1 bit 3 with 0.
      {with({{"wa0", 3}, {"wd0", 0xD}, {"we0", 0xF}, {"wa1", 3}, {"wd1", 0x0}, {"we1", 0x8}, {"ra0", 3}, {"ra1", 3}}),
       true, {"0000", "0101"}},
      // Read enable off: the register keeps its value.
      {with({{"ren0", 0}, {"ra0", 1}, {"ra1", 3}}), true, {"0000", "0101"}},
      // Synchronous reset wins over a disabled read (ce_over_srst is clear).
      {with({{"ren0", 0}, {"rsrst0", 1}, {"ra0", 1}}), true, {"0110", "0101"}},
      // Asynchronous reset: at once, without a clock.
      {with({{"rarst0", 1}, {"ra0", 1}}), false, {"1010", "0101"}},
      // It holds the register through a clock edge, and the value sticks after it goes away.
      {with({{"rarst0", 1}, {"ra0", 0}}), true, {"1010", "0101"}},
      {with({{"rarst0", 0}, {"ren0", 0}}), false, {"1010", "0101"}},
      {with({{"ra0", 0}}), true, {"0011", "0101"}},
  });
}

TEST(SimRam, ResetOnlyWhileEnabledWithCeOverSrst) {
  RAM_NET n = two_valued_ram();
  n.ram->m_read_ports[0].m_ce_over_srst = true;
  const std::map<std::string, uint64_t> base = {{"we0", 0}, {"we1", 0}, {"rarst0", 0}, {"ra0", 0}};
  auto with = [&](std::map<std::string, uint64_t> m) {
    for (const auto& kv : base) m.emplace(kv.first, kv.second);
    return m;
  };
  run_steps(n, {
      {with({{"ren0", 0}, {"rsrst0", 1}}), true, {"1001"}},  // disabled: no reset
      {with({{"ren0", 1}, {"rsrst0", 1}}), true, {"0110"}},
      {with({{"ren0", 1}, {"rsrst0", 0}}), true, {"0011"}},
  });
}

// Three words addressed by two bits (word 3 lies beyond the memory): write port 0 clocked, write
// port 1 asynchronous, a read register that flags collisions with port 0, an asynchronous read.
TEST(SimRam, UndefinedReadsAreUnknownInThreeValuedMode) {
  RAM_NET n;
  n.ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK("mem", 2, 3, 2, 0);
  n.ram->m_init = "10" "01" "xx";
  n.ram->m_write_ports.resize(2);
  n.ram->m_write_ports[1].m_clocked = false;
  n.ram->m_write_ports[1].m_priority = {true};
  CDB_RAM_READ_PORT r;
  r.m_clocked = true;
  r.m_init_value = "x0";
  r.m_arst_value = r.m_srst_value = "00";
  r.m_collision_x = {true};
  n.ram->m_read_ports.push_back(r);
  CDB_RAM_READ_PORT a;
  a.m_init_value = a.m_arst_value = a.m_srst_value = "xx";
  n.ram->m_read_ports.push_back(a);
  n.wire();
  const std::map<std::string, uint64_t> base = {{"we0", 0}, {"we1", 0}, {"ren0", 1}, {"rarst0", 0}, {"rsrst0", 0}};
  auto with = [&](std::map<std::string, uint64_t> m) {
    for (const auto& kv : base) m.emplace(kv.first, kv.second);
    return m;
  };
  run_steps(n, {
      // Power-up value with an undefined bit; word 2 is undefined; word 3 is beyond the memory.
      {with({{"ra0", 0}, {"ra1", 2}}), false, {"0x", "xx"}},
      {with({{"ra0", 3}, {"ra1", 3}}), true, {"xx", "xx"}},
      {with({{"ra0", 1}, {"ra1", 0}}), true, {"10", "01"}},
      // The asynchronous port writes word 2 while enabled; the read sees it in the same step.
      {with({{"wa1", 2}, {"wd1", 0x2}, {"we1", 0x3}, {"ra0", 2}, {"ra1", 2}}), true, {"10", "10"}},
      // A write beyond the memory changes nothing.
      {with({{"wa0", 3}, {"wd0", 0x3}, {"we0", 0x3}, {"ra0", 0}, {"ra1", 2}}), true, {"01", "10"}},
      // A collision: the clocked port writes the word the register reads at the same edge.
      {with({{"wa0", 0}, {"wd0", 0x0}, {"we0", 0x1}, {"ra0", 0}, {"ra1", 0}}), true, {"0x", "00"}},
  });
}

// The check follows a RAM block's combinational paths: through an asynchronous read from its
// address, not through a clocked read; a loop from the asynchronous port's data to its own
// address is a cycle, and the same loop through the read register is not.
TEST(SimRam, CheckBreaksPathsThroughClockedPortsOnly) {
  for (bool clocked : {false, true}) {
    RAM_NET n;
    n.ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK("mem", 1, 2, 1, 0);
    CDB_RAM_READ_PORT r;
    r.m_clocked = clocked;
    r.m_init_value = r.m_arst_value = r.m_srst_value = "x";
    n.ram->m_read_ports.push_back(r);
    n.wire();
    CDB_SGATE_ITERM* a = n.ram->port_iterm(CDB_RAM_IPORT_RD_ADDR, 0);
    a->get_source()->delete_fanout(a);
    n.ram->read_data(0, 0)->insert_fanout(a);
    const std::string problem = cdb_check_netlist(n.nl.get());
    EXPECT_EQ(problem.find("combinational cycle") != std::string::npos, !clocked) << problem;
  }
  // A settings problem is a problem of the netlist, named.
  RAM_NET bad = two_valued_ram();
  bad.ram->m_read_ports[0].m_init_value = "1";
  EXPECT_NE(cdb_check_netlist(bad.nl.get()).find("read port 0 needs init"), std::string::npos);
}

// Clones keep every setting, and the clone computes what the original does.
// The clock-port form: clock port 0 clocks write port 0 and the output register of read port 0;
// enable 0 guards the write (flag 65) and the output register (flag 73).
RAM_NET clock_port_ram(bool guard_read) {
  RAM_NET n;
  n.ram = new CDB_SGATE_WYSIWYG_RAM_BLOCK("mem", 2, 2, 1, 0);
  n.ram->m_init = "0000";
  n.ram->m_write_ports.resize(1);
  CDB_RAM_READ_PORT r;
  r.m_clocked = true;
  r.m_init_value = r.m_arst_value = r.m_srst_value = "00";
  n.ram->m_read_ports.push_back(r);
  n.ram->create_terminals();
  n.nl->add_node(n.ram);
  for (unsigned t : {DB_IPORT_CLK0, DB_IPORT_CLK1, DB_IPORT_ENA0, DB_IPORT_ENA1}) n.ram->create_input_term(t);
  for (unsigned f : {9u, 11u, 65u}) n.ram->set_ram_mode(f, 0);
  if (guard_read) n.ram->set_ram_mode(73, 0);
  n.pin("clk")->insert_fanout(n.ram->get_iterm_by_type(DB_IPORT_CLK0));
  n.pin("e0[0]")->insert_fanout(n.ram->get_iterm_by_type(DB_IPORT_ENA0));
  n.pin("wa0[0]")->insert_fanout(n.ram->port_iterm(CDB_RAM_IPORT_WR_ADDR, 0));
  n.pin("ra0[0]")->insert_fanout(n.ram->port_iterm(CDB_RAM_IPORT_RD_ADDR, 0));
  for (unsigned b = 0; b < 2; ++b) {
    n.pin(RAM_NET::bit("wd", 0, b))->insert_fanout(n.ram->port_iterm(CDB_RAM_IPORT_WR_DATA, 0, b));
    n.ram->port_iterm(CDB_RAM_IPORT_WR_EN, 0, b)->set_vcc();
    auto* o = new CDB_SGATE_IO(RAM_NET::bit("q", 0, b).c_str(), CDB_IO_OUTPUT);
    n.nl->add_node(o);
    n.ram->read_data(0, b)->insert_fanout(o->get_single_iterm());
  }
  return n;
}

TEST(SimRam, ClockPortEnablesGuardTheirPorts) {
  {
    RAM_NET n = clock_port_ram(true);
    run_steps(n, {{{{"e0", 0}, {"wa0", 0}, {"wd0", 3}, {"ra0", 0}}, true, {"00"}},  // held: nothing written
                  {{{"e0", 1}}, true, {"00"}},                                      // written; read before the write
                  {{{"e0", 0}}, true, {"00"}},                                      // output register held
                  {{{"e0", 1}, {"wd0", 1}}, true, {"11"}}});
  }
  {
    RAM_NET n = clock_port_ram(false);  // the output register loads at every edge
    run_steps(n, {{{{"e0", 1}, {"wa0", 1}, {"wd0", 2}, {"ra0", 1}}, true, {"00"}}, {{{"e0", 0}}, true, {"10"}}});
  }
}

TEST(SimRam, ClockPortFormIsCheckedCarriedAndRefusedByJson) {
  RAM_NET n = clock_port_ram(true);
  ASSERT_EQ(cdb_check_netlist(n.nl.get()), "");
  // The .gwn file carries the flags, so the function survives the round trip.
  std::unique_ptr<CDB_SGATE_NETLIST> back = cdb_read_netlist_string(cdb_write_netlist_string(n.nl.get()), "ram.gwn");
  EXPECT_TRUE(expect_same_function(*n.nl, *back));
  std::ostringstream json;
  EXPECT_THROW(cdb_write_yosys_json(n.nl.get(), json, "ram.json"), std::exception);
  struct BAD {
    const char* what;
    std::string problem;
  } bads[] = {{"second clock port 0", "has 2 inputs of clock port type 33 where one is the most"},
              {"own clock connected", "with clock ports leaves the clock of write port 0 unconnected"}};
  for (const BAD& b : bads) {
    RAM_NET m = clock_port_ram(true);
    if (std::string(b.what) == "second clock port 0") m.ram->create_input_term(DB_IPORT_CLK0);
    else m.pin("clk")->insert_fanout(m.ram->port_iterm(CDB_RAM_IPORT_WR_CLK, 0));
    EXPECT_NE(cdb_check_netlist(m.nl.get()).find(b.problem), std::string::npos) << b.what << ": " << cdb_check_netlist(m.nl.get());
  }
}

TEST(SimRam, ClonesKeepTheSettings) {
  RAM_NET n = two_valued_ram();
  std::unique_ptr<CDB_SGATE_NETLIST> copy(n.nl->clone(0, true, true));
  const CDB_SGATE_WYSIWYG_RAM_BLOCK* c = nullptr;
  for (CDB_SGATE_NODE* x : copy->get_nodes())
    if (cdb_cast_to_ram_block(x)) c = cdb_cast_to_ram_block(x);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_ram());
  EXPECT_EQ(c->m_init, n.ram->m_init);
  EXPECT_EQ(c->m_write_ports, n.ram->m_write_ports);
  EXPECT_EQ(c->m_read_ports, n.ram->m_read_ports);
  EXPECT_EQ(c->get_abits(), 2u);
  EXPECT_TRUE(expect_same_function(*n.nl, *copy));
  copy->garbage_collect();
  EXPECT_EQ(cdb_check_netlist(copy.get()), "");
  bool counted = false;
  for (const auto& [kind, count] : cdb_count_nodes_by_kind(copy.get())) counted |= kind == "ram" && count == 1;
  EXPECT_TRUE(counted);
}

}  // namespace
