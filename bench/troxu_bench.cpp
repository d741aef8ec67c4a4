// In-process figures of the two hot paths, without process start-up or file
// I/O: the engine's decode loop as the self-extractor drives it (EngineStep
// with the buffer hand-over, Crc16 over every block handed out), and the
// encoder at its levels. Throughput counts uncompressed bytes.
//
// Inputs: the corpus that bench/run.sh builds (TROXU_BENCH_CORPUS, default
// /dev/shm/troxu-bench/corpus) plus a deterministic random file. Every decode
// checks its Crc16 and length against the input, so a fast wrong answer
// cannot pass as a figure.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/crc16.h"
#include "decode/decode_pieces.h"
#include "encoder/encoder.h"
#include "engine/engine.h"
#include "host/host.h"

namespace {

const char* const CorpusFiles[] = {"text.txt", "headers.h", "binaries.bin", "compress.gz", "large.bin"};
constexpr size_t RandomBytes = 4u << 20;

std::string CorpusDirectory() {
    const char* dir = getenv("TROXU_BENCH_CORPUS");
    return dir != nullptr && *dir != '\0' ? dir : "/dev/shm/troxu-bench/corpus";
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t block[1 << 16];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) data->insert(data->end(), block, block + n);
    fclose(f);
    return true;
}

// xorshift64: incompressible bytes that are the same on every run.
std::vector<uint8_t> RandomData() {
    std::vector<uint8_t> data(RandomBytes);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < data.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        memcpy(&data[i], &x, 8);
    }
    return data;
}

const std::vector<uint8_t>* Input(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto found = cache.find(name);
    if (found != cache.end()) return &found->second;
    std::vector<uint8_t> data;
    if (name == "random") {
        data = RandomData();
    } else if (!ReadFile(CorpusDirectory() + "/" + name, &data)) {
        return nullptr;
    }
    return &cache.emplace(name, std::move(data)).first->second;
}

struct Packed {
    std::vector<uint8_t> stream;  // StreamHeader, startMark, bit stream
    uint16_t crc;
};

const Packed* PackedInput(const std::string& name, int level) {
    static std::map<std::pair<std::string, int>, Packed> cache;
    auto key = std::make_pair(name, level);
    auto found = cache.find(key);
    if (found != cache.end()) return &found->second;
    const std::vector<uint8_t>* data = Input(name);
    if (data == nullptr) return nullptr;
    encoder::EncoderOptions options;
    options.level = level;
    Packed packed;
    if (!encoder::EncodeBuffer(data->data(), data->size(), options, &packed.stream)) return nullptr;
    packed.crc = Crc16UpdateBytes(data->data(), data->size(), 0);
    return &cache.emplace(key, std::move(packed)).first->second;
}

// The WorkArea, allocated once as the self-extractor does.
uint16_t WorkArea(uint16_t* paragraphs) {
    static uint16_t segment = 0, size = 0;
    if (segment == 0) {
        uint16_t minimum, maximum;
        size = EngineSizeForParameters(0, &minimum, &maximum);
        segment = size != 0 ? EngineAllocate(size) : 0;
    }
    *paragraphs = size;
    return segment;
}

// One stream through the engine, fed from memory; false when it does not
// decode to the expected length and Crc16.
bool DecodeStream(const std::vector<uint8_t>& stream, uint64_t size, uint16_t expectedCrc) {
    const uint8_t* header = stream.data();
    uint16_t available;
    uint16_t segment = WorkArea(&available);
    uint16_t minimum, maximum;
    uint16_t paragraphs = EngineSizeForStream(header, &minimum, &maximum);
    if (segment == 0 || paragraphs == 0 || paragraphs > available) return false;
    EngineSetTotal(uint32_t(size));
    uint8_t percent = 0;
    decode::PieceOptions options;
    options.afterStep = [&percent] { percent = EnginePercent(); };  // the driver shows it after every step
    decode::DecodeResult result =
        decode::DecodeInPieces(header, segment, paragraphs,
                               decode::FromMemory(stream.data() + StreamHeaderBytes,
                                                  stream.size() - StreamHeaderBytes),
                               options);
    benchmark::DoNotOptimize(percent);
    return result.end == decode::DecodeEnd::Ended && result.produced == size && result.crc == expectedCrc;
}

void Decode(benchmark::State& state, const std::string& name, int level) {
    const std::vector<uint8_t>* data = Input(name);
    const Packed* packed = data != nullptr ? PackedInput(name, level) : nullptr;
    if (packed == nullptr) {
        state.SkipWithError(("no input " + name + " (run bench/run.sh first)").c_str());
        return;
    }
    for (auto _ : state) {
        if (!DecodeStream(packed->stream, data->size(), packed->crc)) {
            state.SkipWithError("decoded bytes differ from the input");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data->size()));
    state.counters["ratio"] = double(data->size()) / double(packed->stream.size());
}

void Encode(benchmark::State& state, const std::string& name, int level) {
    const std::vector<uint8_t>* data = Input(name);
    if (data == nullptr) {
        state.SkipWithError(("no input " + name + " (run bench/run.sh first)").c_str());
        return;
    }
    encoder::EncoderOptions options;
    options.level = level;
    options.chooseParameters = true;  // as `troxu -9` does (only the best level chooses)
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        stream.clear();
        if (!encoder::EncodeBuffer(data->data(), data->size(), options, &stream)) {
            state.SkipWithError("encoder failed");
            return;
        }
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data->size()));
    state.counters["ratio"] = double(data->size()) / double(stream.size());
}

// A second table-driven Crc16 taking eight bytes per round (slicing by
// eight), written apart from the product's: on flat hosts without the
// carry-less multiply the product's Crc16UpdateBytes is sliced the same way
// (archive/crc16.cpp), so the two figures side by side check that its form
// costs no more than this one; with it, the product's figure is several times
// this one. It must give the same values, which the benchmark checks.
struct SlicedCrc16 {
    uint16_t table[8][256];

    SlicedCrc16() {
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t crc = uint16_t(b);
            for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 1 ? (crc >> 1) ^ 0x8408 : crc >> 1);
            table[0][b] = crc;
        }
        for (int t = 1; t < 8; ++t) {
            for (unsigned b = 0; b < 256; ++b) {
                uint16_t prev = table[t - 1][b];
                table[t][b] = uint16_t((prev >> 8) ^ table[0][prev & 0xFF]);
            }
        }
    }

    uint16_t Update(const uint8_t* p, size_t n, uint16_t crc) const {
        for (; n >= 8; n -= 8, p += 8) {
            uint32_t low = uint32_t(p[0] | p[1] << 8) ^ crc;
            crc = uint16_t(table[7][low & 0xFF] ^ table[6][low >> 8] ^ table[5][p[2]] ^ table[4][p[3]] ^
                           table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]]);
        }
        for (; n > 0; --n, ++p) crc = uint16_t((crc >> 8) ^ table[0][(crc ^ *p) & 0xFF]);
        return crc;
    }
};

// Crc16 alone, to tell how much of the decode loop it takes.
void Checksum(benchmark::State& state, const std::string& name, bool sliced) {
    const std::vector<uint8_t>* data = Input(name);
    if (data == nullptr) {
        state.SkipWithError(("no input " + name).c_str());
        return;
    }
    static const SlicedCrc16 slices;
    if (slices.Update(data->data(), data->size(), 0x1234) != Crc16UpdateBytes(data->data(), data->size(), 0x1234)) {
        state.SkipWithError("the sliced Crc16 differs from the product's");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sliced ? slices.Update(data->data(), data->size(), 0)
                                        : Crc16UpdateBytes(data->data(), data->size(), 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data->size()));
}

int RegisterAll() {
    std::vector<std::string> names(std::begin(CorpusFiles), std::end(CorpusFiles));
    names.push_back("random");
    for (const std::string& name : names) {
        benchmark::RegisterBenchmark(("decode/" + name).c_str(), Decode, name, encoder::DefaultLevel)
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::string& name : names) {
        for (int level : {encoder::FastestLevel, encoder::DefaultLevel, encoder::BestLevel}) {
            benchmark::RegisterBenchmark(("encode/" + name + "/level:" + std::to_string(level)).c_str(),
                                         Encode, name, level)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("crc16/text.txt", Checksum, std::string("text.txt"), false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("crc16-sliced/text.txt", Checksum, std::string("text.txt"), true)
        ->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
