// Firewall decisions: the worst case (an inbound answer that passes all 64
// rules unmatched and is found in the last of 64 live flows) and a typical
// mix of frames under a handful of rules, each as a multiple of the kernel's
// memmove of the same frame bytes, measured in this run.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <chrono>
#include <vector>

#include "bench_support.h"
#include "engines/firewall.h"

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void ethernet(bytes &b, uint16_t type) {
    b = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2};
    put16(b, type);
}

void tcp(bytes &b, uint16_t source_port, uint16_t destination_port, uint8_t flags) {
    put16(b, source_port);
    put16(b, destination_port);
    b.insert(b.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0x50, flags, 0xFF, 0xFF, 0, 0, 0, 0});
}

void udp(bytes &b, uint16_t source_port, uint16_t destination_port) {
    put16(b, source_port);
    put16(b, destination_port);
    b.insert(b.end(), {0, 8, 0, 0});
}

bytes ipv4(uint8_t protocol, uint8_t source_last, uint8_t destination_last, uint16_t source_port,
           uint16_t destination_port, uint8_t flags) {
    bytes b;
    ethernet(b, 0x0800);
    uint16_t transport = protocol == 6 ? 20 : 8;
    b.insert(b.end(), {0x45, 0});
    put16(b, static_cast<uint16_t>(20 + transport));
    b.insert(b.end(), {0, 0, 0x40, 0, 64, protocol, 0, 0, 10, 0, 0, source_last, 10, 0, 0, destination_last});
    if (protocol == 6) tcp(b, source_port, destination_port, flags);
    else udp(b, source_port, destination_port);
    return b;
}

// Addresses 2001::<source_last> and 2001::<destination_last>.
bytes ipv6(uint8_t protocol, uint8_t source_last, uint8_t destination_last, uint16_t source_port,
           uint16_t destination_port, uint8_t flags, uint8_t hop_limit = 64) {
    bytes b;
    ethernet(b, 0x86DD);
    b.insert(b.end(), {0x60, 0, 0, 0});
    put16(b, protocol == 6 ? 20 : 8);
    b.push_back(protocol);
    b.push_back(hop_limit);
    for (uint8_t last : {source_last, destination_last}) {
        b.insert(b.end(), {0x20, 0x01});
        b.insert(b.end(), 13, 0);
        b.push_back(last);
    }
    if (protocol == 6) tcp(b, source_port, destination_port, flags);
    else if (protocol == 17) udp(b, source_port, destination_port);
    else b.insert(b.end(), {flags, 0, 0, 0, 0, 0, 0, 0});  // ICMPv6 type in place of flags
    return b;
}

int check(uint32_t direction, const bytes &frame) {
    return pkr_firewall_check(direction, frame.data(), static_cast<uint32_t>(frame.size()));
}

// Nanoseconds to move len frame bytes once: the floor any decision on them has.
double move_ns(const bytes &frame) {
    static uint8_t to[2048];
    constexpr int rounds = 1 << 22;
    double best = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) bench::kernel_move(to, frame.data(), frame.size());
        std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() / rounds < best) best = spent.count() / rounds;
    }
    return best;
}

using clock_type = std::chrono::steady_clock;

double ns_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
}

// decision_ns is the time of the timed loop without its untimed pauses.
void report(benchmark::State &state, double decision_ns, double limit_ns) {
    state.counters["x_move"] = decision_ns / static_cast<double>(state.iterations()) / limit_ns;
}

constexpr uint16_t local_port = 50000;

void BM_firewall_worst_case_answer(benchmark::State &state) {
    pkr_firewall_reset();
    // Each rule fails only at its last test, the upper port bound.
    for (int i = 0; i < 64; ++i) pkr_firewall_add_rule(firewall_rule{0, 0, 6, 6, 1, 1000, 1});
    // 64 flows that differ only in the last byte of the remote address, so
    // every one is compared down to its last address byte.
    std::vector<bytes> outbound;
    for (int i = 0; i < 64; ++i) outbound.push_back(ipv6(6, 2, static_cast<uint8_t>(100 + i), local_port, 443, 0x02));
    const auto refresh = [&] {
        for (const bytes &f : outbound) check(1, f);
    };
    refresh();
    const bytes reply = ipv6(6, 100 + 63, 2, 443, local_port, 0x10);
    if (check(0, reply) != 1) {
        state.SkipWithError("the answer did not pass");
        return;
    }
    const double limit = move_ns(reply);
    uint32_t since = 0;
    double paused = 0;
    const clock_type::time_point start = clock_type::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(check(0, reply));
        // Keep the flows live: they expire after 8191 examined frames.
        if (++since == 4096) {
            state.PauseTiming();
            const clock_type::time_point pause = clock_type::now();
            refresh();
            since = 0;
            paused += ns_since(pause);
            state.ResumeTiming();
        }
    }
    const double spent = ns_since(start) - paused;
    if (check(0, reply) != 1) state.SkipWithError("the answer stopped passing");
    report(state, spent, limit);
}
BENCHMARK(BM_firewall_worst_case_answer);

void BM_firewall_typical_mix(benchmark::State &state) {
    pkr_firewall_reset();
    pkr_firewall_add_rule(firewall_rule{0, 1, 0, 6, 22, 22, 1});     // ssh in
    pkr_firewall_add_rule(firewall_rule{0, 0, 4, 17, 137, 139, 1});  // NetBIOS in
    pkr_firewall_add_rule(firewall_rule{1, 1, 0, 17, 53, 53, 1});    // DNS out
    pkr_firewall_add_rule(firewall_rule{1, 0, 0, 6, 25, 25, 1});     // SMTP out
    const bytes arp = [] {
        bytes b;
        ethernet(b, 0x0806);
        b.insert(b.end(), 28, 0);
        return b;
    }();
    struct item {
        uint32_t direction;
        bytes frame;
    };
    const item mix[16] = {
        {1, ipv4(6, 2, 80, 40001, 443, 0x02)},   {0, ipv4(6, 80, 2, 443, 40001, 0x12)},
        {0, ipv4(6, 80, 2, 443, 40001, 0x10)},   {1, ipv4(6, 2, 80, 40001, 443, 0x10)},
        {1, ipv4(17, 2, 1, 40002, 53, 0)},       {0, ipv4(17, 1, 2, 53, 40002, 0)},
        {0, arp},                                {0, ipv4(17, 1, 255, 67, 68, 0)},
        {0, ipv4(6, 9, 2, 51000, 22, 0x02)},     {0, ipv4(17, 9, 2, 137, 137, 0)},
        {1, ipv6(6, 2, 80, 40003, 443, 0x10)},   {0, ipv6(6, 80, 2, 443, 40003, 0x10)},
        {0, ipv6(58, 0xFE, 2, 0, 0, 135, 255)},  {0, ipv4(6, 9, 2, 51001, 3389, 0x02)},
        {1, ipv4(6, 2, 25, 40004, 25, 0x02)},    {0, ipv6(6, 81, 2, 443, 40009, 0x10)},
    };
    size_t total = 0;
    for (const item &m : mix) total += m.frame.size();
    uint32_t n = 0;
    const clock_type::time_point start = clock_type::now();
    for (auto _ : state) {
        const item &m = mix[n++ & 15];
        benchmark::DoNotOptimize(pkr_firewall_check(m.direction, m.frame.data(), static_cast<uint32_t>(m.frame.size())));
    }
    const double spent = ns_since(start);
    // The floor: moving a frame of the mix's average size.
    bytes average(total / 16, 0);
    report(state, spent, move_ns(average));
}
BENCHMARK(BM_firewall_typical_mix);

}  // namespace
