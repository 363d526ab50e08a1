// The recording loader's cost against the size of what it reads: one JSON
// line of N distinct keys (the parser's check that no key comes twice), and
// a file of one long line read in chunks. Both should grow linearly; the
// fitted complexity (the "_BigO" row) says so, or not.
//   tools/bench.sh --benchmark_filter=Loader
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "recording/format.h"
#include "recording/json_line.h"

namespace {

std::string LineOfKeys(int64_t keys) {
    std::string line = "{";
    for (int64_t k = 0; k < keys; ++k) {
        if (k != 0) line.push_back(',');
        line += "\"k" + std::to_string(k) + "\":0";
    }
    line.push_back('}');
    return line;
}

void Loader_JsonLineKeys(benchmark::State& state) {
    const std::string line = LineOfKeys(state.range(0));
    std::vector<qvrec::JsonField> fields;
    std::string problem;
    for (auto _ : state) {
        if (qvrec::ParseJsonLine(line.data(), line.size(), qvrec::JsonLimits(), &fields, &problem) != qvrec::JsonResult::Ok) {
            state.SkipWithError(problem.c_str());
        }
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)line.size());
}
BENCHMARK(Loader_JsonLineKeys)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity(benchmark::oN);

// A write of N bytes: its line is 2N hex digits, read from a file whose
// chunks are far shorter than the line.
void Loader_FileOfOneLongLine(benchmark::State& state) {
    const int64_t bytes = state.range(0);
    const char* folder = getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/quelvix_bench_loader.qvrec";
    {
        std::string text =
            "{\"quelvix_recording\":1,\"quelvix\":\"1.0.0\",\"arch\":\"x64\",\"system\":\"simulator\","
            "\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\"}\n"
            "{\"t\":0,\"event\":\"list\",\"class\":\"{77F49320-16EF-11D2-AD51-006097B514DD}\",\"paths\":[\"a\"]}\n"
            "{\"t\":1,\"event\":\"write\",\"dev\":0,\"pipe\":2,\"length\":" +
            std::to_string(bytes) + ",\"count\":" + std::to_string(bytes) + ",\"data\":\"";
        text.append((size_t)bytes * 2, 'a');
        text += "\",\"end\":\"completed\"}\n";
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size()) {
            state.SkipWithError("cannot write the file");
            if (file != nullptr) fclose(file);
            return;
        }
        fclose(file);
    }
    for (auto _ : state) {
        qvrec::Recording recording;
        std::string error;
        if (!qvrec::LoadRecording(path, &recording, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(recording.events.data());
    }
    remove(path.c_str());
    state.SetComplexityN(bytes);
    state.SetBytesProcessed((int64_t)state.iterations() * bytes * 2);
}
BENCHMARK(Loader_FileOfOneLongLine)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 24)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
