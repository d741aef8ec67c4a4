// token_coder: codes a given LZ77 token sequence in this system's stream
// format, to tell the cost of a parse apart from the cost of the format.
//
//   token_coder INPUT TOKENS L T
//
// TOKENS is what bench/deflate_tokens.py writes (one little-endian word per
// token: a literal byte, or length << 16 | distance). The tokens are coded
// with the encoder's own coder (the adaptive tree, its growth, the raw
// distance and length bits) under L and T with W 32768; a match longer than
// L is split, a match farther than the format reaches goes out as literals.
// The stream is decoded by the engine and must give back INPUT. Beside it
// INPUT is packed at level 9 with L and T forced and with the level's own
// choice; every stream is then read back token by token and its symbols,
// raw bits, lengths and distances are counted by kind, so the parses can be
// compared where the bits go.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/stream_header.h"
#include "decode/decode_pieces.h"
#include "encoder/coder.h"
#include "encoder/encoder.h"
#include "engine/code_tree.h"
#include "engine/engine.h"
#include "host/host.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr uint32_t Window = MaxDictionarySize;

struct Token {
    uint32_t length;  // 0: a literal
    uint32_t value;   // the literal byte, or the distance
};

void StartTree(encoder::Coder& coder, uint32_t l, uint32_t t) {
    CodeTreeSetParameters(coder.tree, uint16_t(t), LengthClassesFor(uint16_t(l)), uint16_t(Window));
    BuildInitialTree(coder.tree, coder.tables);
}

// The tokens as the format can carry them: lengths 2..L, distances below
// the largest the window's classes hold.
std::vector<Token> Fit(const std::vector<Token>& tokens, const Bytes& input, uint32_t l, uint64_t* asLiterals) {
    uint32_t maxDistance = std::min(Window, (uint32_t(1) << encoder::BitLength(Window - 1)) - 1);
    std::vector<Token> out;
    uint64_t at = 0;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            out.push_back(t);
            ++at;
            continue;
        }
        if (t.value > maxDistance) {
            for (uint32_t i = 0; i < t.length; ++i) out.push_back({0, input[at + i]});
            *asLiterals += t.length;
            at += t.length;
            continue;
        }
        uint32_t left = t.length;
        while (left > l) {
            uint32_t take = left - l == 1 ? l - 1 : l;  // never leave a single byte
            out.push_back({take, t.value});
            left -= take;
        }
        out.push_back({left, t.value});
        at += t.length;
    }
    return out;
}

Bytes Code(const std::vector<Token>& tokens, uint32_t l, uint32_t t) {
    Bytes stream;
    encoder::BitWriter writer([&stream](const uint8_t* data, size_t count) {
        stream.insert(stream.end(), data, data + count);
        return true;
    });
    uint8_t header[StreamHeaderBytes];
    WriteStreamHeader(StreamParameters{uint16_t(Window), uint16_t(l), uint16_t(t)}, header);
    for (uint8_t b : header) writer.PutByte(b);
    writer.PutByte(StartMark);
    static encoder::Coder coder;
    coder = encoder::Coder{};
    StartTree(coder, l, t);
    uint64_t total = 0;
    for (const Token& k : tokens) {
        if (k.length == 0) {
            coder.Literal(writer, total, Window, uint8_t(k.value));
            ++total;
        } else {
            coder.Match(writer, total, Window, k.length, k.value);
            total += k.length;
        }
    }
    coder.Grow(total, Window);
    coder.PutCode(writer, EndSymbol);
    writer.Finish();
    return stream;
}

// The engine's decode of a whole stream; false unless it ends normally
// with exactly the input.
bool EngineGivesBack(const Bytes& stream, const Bytes& input) {
    uint16_t minimum = 0, maximum = 0;
    uint16_t size = EngineSizeForStream(stream.data(), &minimum, &maximum);
    if (size == 0) return false;
    uint16_t segment = EngineAllocate(size);
    if (segment == 0) return false;
    Bytes out;
    decode::PieceOptions options;
    options.sink = [&out](const uint8_t* block, size_t count) {
        out.insert(out.end(), block, block + count);
        return true;
    };
    decode::DecodeResult r = decode::DecodeInPieces(
        stream.data(), segment, size, decode::FromMemory(stream.data() + StreamHeaderBytes, stream.size() - StreamHeaderBytes),
        options);
    EngineFree(segment);
    return r.end == decode::DecodeEnd::Ended && r.endReason == EndNormal && out == input;
}

// Where a stream's bits go, read back symbol by symbol with the shared tree.
struct Tally {
    uint64_t literals = 0, matches = 0, matchBytes = 0;
    uint64_t literalBits = 0, symbolBits = 0, distanceBits = 0, lengthBits = 0;
    std::map<uint32_t, uint64_t> lengths, distances, distanceClasses;
    std::map<uint32_t, uint64_t> symbolBitsByLength;  // match symbol and raw bits, by length (16: 16 or more)
    std::map<uint32_t, uint64_t> runs;                // literal runs by length (8: 8 or more)
};

Tally Read(const Bytes& stream) {
    Tally tally;
    StreamParameters p{};
    ReadStreamHeader(stream.data(), uint16_t(StreamHeaderBytes), &p);
    static encoder::Coder coder;
    coder = encoder::Coder{};
    StartTree(coder, p.matchLengthLimit, p.rescaleThreshold);
    size_t bit = (StreamHeaderBytes + 1) * 8;
    auto get = [&stream, &bit]() -> unsigned {
        unsigned b = (stream[bit / 8] >> (bit % 8)) & 1;
        ++bit;
        return b;
    };
    auto raw = [&get](unsigned count) {
        uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i) v = v << 1 | get();
        return v;
    };
    uint64_t total = 0, run = 0;
    for (;;) {
        coder.Grow(total, Window);
        size_t start = bit;
        uint16_t node = 0;
        while (!TreeIsLeaf(coder.tables, node)) node = TreeChild(coder.tables, node, get());
        uint16_t symbol = TreeSymbol(coder.tables, node);
        if (symbol == EndSymbol) break;
        UpdateSymbol(coder.tree, coder.tables, symbol);
        if (symbol < EndSymbol) {
            ++tally.literals;
            tally.literalBits += bit - start;
            ++total;
            ++run;
            continue;
        }
        if (run > 0) ++tally.runs[uint32_t(std::min<uint64_t>(run, 8))];
        run = 0;
        uint32_t k = coder.K();
        unsigned q = (symbol - FirstMatchSymbol) / k, r = (symbol - FirstMatchSymbol) % k;
        tally.symbolBits += bit - start;
        uint32_t distance = (uint32_t(1) << q) + raw(q);
        uint32_t length = (uint32_t(1) << r) + raw(r) + 1;
        tally.distanceBits += q;
        tally.lengthBits += r;
        ++tally.matches;
        tally.matchBytes += length;
        ++tally.lengths[std::min<uint32_t>(length, 16)];
        ++tally.distances[distance];
        ++tally.distanceClasses[q];
        tally.symbolBitsByLength[std::min<uint32_t>(length, 16)] += bit - start;
        total += length;
    }
    return tally;
}

void Print(const char* name, const Bytes& stream) {
    Tally t = Read(stream);
    printf("%s: %zu bytes\n", name, stream.size());
    printf("  literals %llu (%.2f bits each), matches %llu (%.2f bytes each)\n", (unsigned long long)t.literals,
           double(t.literalBits) / double(t.literals ? t.literals : 1), (unsigned long long)t.matches,
           double(t.matchBytes) / double(t.matches ? t.matches : 1));
    printf("  bits: literal codes %llu, match symbols %llu, raw distance %llu, raw length %llu\n",
           (unsigned long long)t.literalBits, (unsigned long long)t.symbolBits, (unsigned long long)t.distanceBits,
           (unsigned long long)t.lengthBits);
    printf("  matches by length (16: 16 or more) count/symbol bits:");
    for (auto& [length, count] : t.lengths)
        printf(" %u:%llu/%.1f", length, (unsigned long long)count,
               double(t.symbolBitsByLength[length]) / double(count));
    printf("\n  matches by distance class:");
    for (auto& [q, count] : t.distanceClasses) printf(" %u:%llu", q, (unsigned long long)count);
    std::vector<std::pair<uint64_t, uint32_t>> common;
    for (auto& [d, count] : t.distances) common.push_back({count, d});
    std::sort(common.rbegin(), common.rend());
    printf("\n  commonest distances:");
    for (size_t i = 0; i < common.size() && i < 10; ++i)
        printf(" %u:%llu", common[i].second, (unsigned long long)common[i].first);
    printf("\n  literal runs (8: 8 or more):");
    for (auto& [n, count] : t.runs) printf(" %u:%llu", n, (unsigned long long)count);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: token_coder INPUT TOKENS L T\n");
        return 2;
    }
    Bytes input = ReadFile(argv[1]);
    Bytes raw = ReadFile(argv[2]);
    uint32_t l = uint32_t(atoi(argv[3])), t = uint32_t(atoi(argv[4]));
    std::vector<Token> tokens;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        uint32_t w = uint32_t(raw[i]) | uint32_t(raw[i + 1]) << 8 | uint32_t(raw[i + 2]) << 16 | uint32_t(raw[i + 3]) << 24;
        tokens.push_back(w < 256 ? Token{0, w} : Token{w >> 16, w & 0xFFFF});
    }
    uint64_t asLiterals = 0;
    std::vector<Token> fitted = Fit(tokens, input, l, &asLiterals);
    Bytes given = Code(fitted, l, t);
    if (!EngineGivesBack(given, input)) {
        fprintf(stderr, "the given tokens' stream does not decode to INPUT\n");
        return 1;
    }
    printf("given tokens %zu (%zu as the format carries them, %llu bytes of far matches as literals), L %u T %u\n",
           tokens.size(), fitted.size(), (unsigned long long)asLiterals, l, t);
    Print("given parse, our format", given);

    encoder::EncoderOptions o;
    o.level = encoder::BestLevel;
    o.matchLengthLimit = l;
    o.rescaleThreshold = t;
    o.threads = 4;
    Bytes forced = encoder::EncodeBuffer(input.data(), input.size(), o);
    Print("level 9, L and T as given", forced);
    o.chooseParameters = true;
    Bytes chosen = encoder::EncodeBuffer(input.data(), input.size(), o);
    StreamParameters p{};
    ReadStreamHeader(chosen.data(), uint16_t(StreamHeaderBytes), &p);
    printf("(level 9's own choice: L %u T %u)\n", p.matchLengthLimit, p.rescaleThreshold);
    Print("level 9, own L and T", chosen);
    return 0;
}
