// A message to oneself through the platform (endpoint lookup, credentials,
// format checks) against the same datagram over a bare socket pair.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Services.h"
#include "TemporaryFolder.h"
#include "vornapi.h"

namespace {

// A private session for this run.
const std::string& benchSession() {
    // Both statics are set up once, on the first call, in this order: the lambda needs the
    // finished folder to put its path into VORN_SESSION.
    static const TemporaryFolder folder("vorn-bench");
    static const std::string path = [] {
        setenv("VORN_SESSION", folder.string().c_str(), 1);
        return folder.string();
    }();
    return path;
}

void BM_PlatformMessageToSelf(benchmark::State& state) {
    // The order of the two operands matters: benchSession() sets VORN_SESSION on its first call,
    // so the variable is in place before joinSession runs.
    if (benchSession().empty() || !VornHost::joinSession("MESSAGEBENCH")) {
        state.SkipWithError("no session");
        return;
    }
    MessageInfo message;
    VornAPI::Message::create(&message, 7, 1, 2, 3, "benchmark");
    uint32_t self = syscall_get_tid();
    for (auto _ : state) {
        // One message is under way at a time: receive runs only if send returned 0. It is given
        // the same MessageInfo that the next pass sends.
        if (VornAPI::Message::send(self, &message) != 0 || VornAPI::Message::receive(&message) != 0) {
            state.SkipWithError("send or receive failed");
            break;
        }
        benchmark::DoNotOptimize(message.sender);
    }
}
BENCHMARK(BM_PlatformMessageToSelf);

void BM_BareDatagramPair(benchmark::State& state) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    // The text fills the first 9 bytes, the language zeroes the other 139, and all 148 are sent.
    char datagram[148] = "benchmark";
    for (auto _ : state) {
        // A datagram socket keeps message boundaries, so one recv takes exactly what one send put
        // in. A failure returns -1, which becomes a huge unsigned number next to sizeof and so
        // also counts as different from 148.
        if (send(pair[0], datagram, sizeof(datagram), 0) != sizeof(datagram) ||
            recv(pair[1], datagram, sizeof(datagram), 0) != sizeof(datagram)) {
            state.SkipWithError("send or receive failed");
            break;
        }
        benchmark::DoNotOptimize(datagram[0]);
    }
    // A failed pass leaves the loop with break, not return, so both descriptors are closed on that
    // path too.
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(BM_BareDatagramPair);

void BM_ProcessListSnapshot(benchmark::State& state) {
    if (benchSession().empty() || !VornHost::joinSession("MESSAGEBENCH")) {
        state.SkipWithError("no session");
        return;
    }
    VornProcessRecord record;
    for (auto _ : state) {
        // Asked for again in each pass, so an iteration costs one dump request plus reading
        // records up to the first nonzero return, not a single record.
        syscall_set_ps_dump();
        while (syscall_read_ps_dump(&record) == 0) benchmark::DoNotOptimize(record.tid);
    }
}
BENCHMARK(BM_ProcessListSnapshot);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // If a filter left out the benchmarks that use the session, this call creates the folder first
    // and then removes it. With the error_code overload a failed removal does not change the exit
    // status.
    if (!benchSession().empty()) std::filesystem::remove_all(benchSession(), ignored);
    return 0;
}
