// troxu-mzwrite IMAGE OUTPUT: puts a DOS MZ header in front of a flat
// real-mode image linked at offset 0 (tiny model).
//
// The header has no relocations; CS:IP = 0:0 and SS:SP = 0:FFFE, and the
// extra allocation is fixed (minimum = maximum) so that the image, its bss
// and its stack get exactly one 64 KiB segment and DOS leaves the rest of
// memory free for the program's own allocations. The image must not hold the
// archive marker: the self-extractor searches its own file from offset 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t HeaderBytes = 32;  // 2 paragraphs: 28 bytes of fields, padded
constexpr uint32_t PageBytes = 512;
constexpr uint32_t SegmentParagraphs = 0x1000;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "troxu-mzwrite: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: troxu-mzwrite IMAGE OUTPUT");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return Fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const uint32_t imageParagraphs = uint32_t((image.size() + 15) / 16);
    if (image.empty() || imageParagraphs >= SegmentParagraphs)
        return Fail("the image must be 1 to 65519 bytes");

    std::string marker = "Quorvantile";
    std::reverse(marker.begin(), marker.end());
    if (std::search(image.begin(), image.end(), marker.begin(), marker.end()) != image.end())
        return Fail("the image holds the archive marker");

    const uint32_t fileBytes = HeaderBytes + uint32_t(image.size());
    const uint32_t extra = SegmentParagraphs - imageParagraphs;
    std::vector<uint8_t> out(HeaderBytes, 0);
    out[0] = 'M';
    out[1] = 'Z';
    Put16(out, 2, fileBytes % PageBytes);                   // bytes in the last page
    Put16(out, 4, (fileBytes + PageBytes - 1) / PageBytes); // pages
    Put16(out, 6, 0);                                        // relocations
    Put16(out, 8, HeaderBytes / 16);                         // header paragraphs
    Put16(out, 10, extra);                                   // minimum extra paragraphs
    Put16(out, 12, extra);                                   // maximum extra paragraphs
    Put16(out, 14, 0);                                       // SS
    Put16(out, 16, 0xFFFE);                                  // SP
    Put16(out, 18, 0);                                       // checksum
    Put16(out, 20, 0);                                       // IP
    Put16(out, 22, 0);                                       // CS
    Put16(out, 24, 0x1C);                                    // relocation table offset
    Put16(out, 26, 0);                                       // overlay
    out.insert(out.end(), image.begin(), image.end());

    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!o) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
