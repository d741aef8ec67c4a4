/*
 * Turns the command line into a PackerOptions, or into one error message for the caller to print.
 * ParseOptions works in two stages: the getopt_long loop checks each value by itself and notes
 * which groups of options were seen, then the tests after it compare those notes with the mode. A
 * false return can leave the options half filled, so they must not be used then. A window, match
 * length, rescale threshold or thread count of 0 means not given, and Pack in main.cpp puts a
 * default in its place.
 */
#include "packer/options.h"

#include <errno.h>
#include <getopt.h>
#include <stdlib.h>

#include "archive/stream_header.h"

namespace {

// Values from 256 up cannot collide with the character codes that short options return.
enum LongOnly { OptLevel = 256, OptWindow, OptMaxMatch, OptRescale, OptStore, OptDos, OptPorcelain, OptVersion, OptTarget, OptThreads };

// Without a flag pointer getopt_long returns the last field, so --quiet arrives as 'q' and shares
// its case. The all-zero row ends the table and must stay last.
const option longOptions[] = {
    {"list", required_argument, nullptr, 'l'},
    {"test", required_argument, nullptr, 't'},
    {"extract", required_argument, nullptr, 'x'},
    {"directory", required_argument, nullptr, 'd'},
    {"overwrite", no_argument, nullptr, 'o'},
    {"no-overwrite", no_argument, nullptr, 'n'},
    {"level", required_argument, nullptr, OptLevel},
    {"window", required_argument, nullptr, OptWindow},
    {"max-match", required_argument, nullptr, OptMaxMatch},
    {"rescale", required_argument, nullptr, OptRescale},
    {"store", no_argument, nullptr, OptStore},
    {"dos", no_argument, nullptr, OptDos},
    {"porcelain", no_argument, nullptr, OptPorcelain},
    {"target", required_argument, nullptr, OptTarget},
    {"threads", required_argument, nullptr, OptThreads},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"force", no_argument, nullptr, 'f'},
    {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

// A decimal (or 0x-prefixed) number within [low, high].
bool ParseNumber(const char* text, uint32_t low, uint32_t high, uint32_t* value) {
    // strtoull would accept a sign and turn -1 into its largest value, so a leading sign is
    // refused first.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
    // strtoull sets errno on overflow but does not clear it on success.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    // With base 0, 0x200 reads as 512. Anything left at end, as in 512k, refuses the whole text.
    // *value is then left as it was, so a caller may point it straight at an option.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = uint32_t(v);
    return true;
}

// Pack doubles as "no mode chosen yet", so options must arrive with that mode. The same mode twice
// is accepted; a second, different one is refused.
bool SetMode(PackerOptions* options, PackerMode mode, std::string* error) {
    if (options->mode != PackerMode::Pack && options->mode != mode) {
        *error = "-l, -t and -x exclude one another";
        return false;
    }
    options->mode = mode;
    return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, PackerOptions* options, std::string* error) {
    bool directorySet = false;
    bool overwriteSet = false;
    // Set by options that only make sense when packing. It is judged after the loop, because -f
    // may come before the -l it clashes with.
    bool packOnly = false;
    std::string targetName;
    std::string targetSpelling;  // as given, for messages
    // Keeps getopt_long from printing its own messages; errors go back through *error.
    opterr = 0;
    optind = 1;
    int c;
    // The leading colon makes a missing argument come back as ':' instead of '?'. The digits are
    // options of their own, so -19 is -1 followed by -9 and gives level 9.
    while ((c = getopt_long(argc, argv, ":ltxd:j:onqvhf0123456789", longOptions, nullptr)) != -1) {
        uint32_t value = 0;
        switch (c) {
        case 'l':
            if (!SetMode(options, PackerMode::List, error)) return false;
            break;
        case 't':
            if (!SetMode(options, PackerMode::Test, error)) return false;
            break;
        case 'x':
            if (!SetMode(options, PackerMode::Extract, error)) return false;
            break;
        case 'd':
            options->directory = optarg;
            directorySet = true;
            break;
        case 'o':
        case 'n':
            // overwrite alone cannot show whether an option set it, so overwriteSet is what tells
            // a real clash: -o -o passes, -o -n does not.
            if (overwriteSet && options->overwrite != (c == 'o' ? OverwritePolicy::Always : OverwritePolicy::Never)) {
                *error = "-o and -n exclude one another";
                return false;
            }
            options->overwrite = c == 'o' ? OverwritePolicy::Always : OverwritePolicy::Never;
            overwriteSet = true;
            break;
        // -q and -v undo each other; the last one given wins.
        case 'q': options->quiet = true; options->verbose = false; break;
        case 'v': options->verbose = true; options->quiet = false; break;
        // Returns at once: later arguments are not looked at and the checks below are skipped, but
        // an error earlier in the line still wins.
        case 'h': options->mode = PackerMode::Help; return true;
        case OptVersion: options->mode = PackerMode::Version; return true;
        case 'f': options->force = true; packOnly = true; break;
        case OptLevel:
            if (!ParseNumber(optarg, 0, 9, &value)) {
                *error = std::string("--level takes 0 to 9, not '") + optarg + "'";
                return false;
            }
            options->level = int(value);
            packOnly = true;
            break;
        case OptWindow:
            // The message spells out the limits as text, so it must change along with the
            // constants; the same holds for --max-match and --rescale. 0 is below the range and so
            // stays free to mean not given.
            if (!ParseNumber(optarg, MinDictionarySize, MaxDictionarySize, &options->window)) {
                *error = std::string("--window takes 512 to 32768 bytes, not '") + optarg + "'";
                return false;
            }
            packOnly = true;
            break;
        case OptMaxMatch:
            // Giving this or --rescale makes Pack turn chooseParameters off.
            if (!ParseNumber(optarg, MinMatchLengthLimit, MaxMatchLengthLimit, &options->maxMatch)) {
                *error = std::string("--max-match takes 256 to 16384 bytes, not '") + optarg + "'";
                return false;
            }
            packOnly = true;
            break;
        case OptRescale:
            if (!ParseNumber(optarg, MinRescaleThreshold, MaxRescaleThreshold, &options->rescale)) {
                *error = std::string("--rescale takes 512 to 32768, not '") + optarg + "'";
                return false;
            }
            packOnly = true;
            break;
        case OptStore: options->store = true; packOnly = true; break;
        case OptDos:
        case OptTarget: {
            // --dos is another spelling of --target=dos.
            std::string name = c == OptDos ? "dos" : optarg;
            std::string spelling = c == OptDos ? "--dos" : "--target=" + name;
            // Naming one target twice is fine, even as --dos --target=dos; two different ones are
            // refused.
            if (!targetName.empty() && targetName != name) {
                *error = targetSpelling + " and " + spelling + " exclude one another";
                return false;
            }
            targetName = name;
            targetSpelling = spelling;
            packOnly = true;
            break;
        }
        case OptPorcelain: options->porcelain = true; break;
        case 'j':
        case OptThreads:
            if (!ParseNumber(optarg, 1, MaxThreads, &value)) {
                *error = std::string("-j/--threads takes 1 to ") + std::to_string(MaxThreads) + ", not '" + optarg + "'";
                return false;
            }
            // Leaves packOnly alone, since a thread count is accepted in every mode.
            options->threads = unsigned(value);
            break;
        case ':':
            *error = optopt != 0 ? std::string("option -") + char(optopt) + " needs an argument"
                                 : std::string(argv[optind - 1]) + " needs an argument";
            return false;
        case '?':
            *error = optopt != 0 ? std::string("unknown option -") + char(optopt)
                                 : std::string("unknown option ") + argv[optind - 1];
            return false;
        default:
            // Shares options->level with --level, so the later of the two holds.
            if (c >= '0' && c <= '9') {
                options->level = c - '0';
                packOnly = true;
                break;
            }
            *error = "unknown option";
            return false;
        }
    }
    // getopt_long normally moves operands behind the options, so what stands from optind on is the
    // operands, in the order given.
    for (int i = optind; i < argc; ++i) options->operands.push_back(argv[i]);
    // -l, -t and -x take the archive as their first operand, so that other
    // options may stand between them and FILE (troxu -l --porcelain FILE).
    if (options->mode == PackerMode::List || options->mode == PackerMode::Test ||
        options->mode == PackerMode::Extract) {
        if (options->operands.empty()) {
            *error = std::string("option -") +
                     (options->mode == PackerMode::List ? 'l' : options->mode == PackerMode::Test ? 't' : 'x') +
                     " needs an archive FILE";
            return false;
        }
        // Takes FILE off the list, leaving only the entry names: -l a.run x y gives archivePath
        // a.run and operands x and y.
        options->archivePath = options->operands.front();
        options->operands.erase(options->operands.begin());
    }

    if (options->mode == PackerMode::Pack) {
        if (options->porcelain) {
            *error = "--porcelain belongs to -l";
            return false;
        }
        if (directorySet || overwriteSet) {
            *error = "-d, -o and -n belong to -x";
            return false;
        }
        // Not looked up here: ChooseTarget does that, and takes an empty name as a request for the
        // default target.
        options->targetName = targetName;
        // Pack takes the last operand as DEST and the rest as sources, so it relies on at least
        // two being here.
        if (options->operands.size() < 2) {
            *error = options->operands.empty() ? "nothing to pack: give SOURCE... DEST"
                                               : "missing DEST: give SOURCE... DEST";
            return false;
        }
        return true;
    }
    // Only -l, -t and -x get this far: help and version returned from inside the loop, and packing
    // returned just above.
    if (packOnly) {
        *error = "compression options, --dos and -f belong to packing, not to -l, -t or -x";
        return false;
    }
    if (options->mode != PackerMode::Extract && (directorySet || overwriteSet)) {
        *error = "-d, -o and -n belong to -x";
        return false;
    }
    if (options->porcelain && options->mode != PackerMode::List) {
        *error = "--porcelain belongs to -l";
        return false;
    }
    return true;  // operands: the entry names (patterns) to list, test or extract
}

// Writes one string, made of adjacent literals, through fputs, so a percent sign would need no
// doubling. The limits and defaults are repeated by hand and must follow the constants used in
// ParseOptions and the defaults in Pack. The --target text says "listed below", which holds
// because Run calls PrintTargets straight after.
void PrintHelp(FILE* to) {
    fputs(
        "Usage: troxu [OPTIONS] SOURCE... DEST    pack files into the self-extracting DEST\n"
        "       troxu -l FILE [NAME...]           list the entries of FILE\n"
        "       troxu -t FILE [NAME...]           test the entries of FILE, write nothing\n"
        "       troxu -x FILE [-d DIR] [-o | -n] [NAME...]\n"
        "                                         extract FILE into DIR (default .)\n"
        "\n"
        "Each SOURCE is a file or a pattern (* ? [...]), expanded by troxu itself as well.\n"
        "Entries keep the bare file name (at most 13 bytes), the modification time and\n"
        "the read-only bit; a file is stored when compression does not make it smaller.\n"
        "Each NAME is an entry name or a pattern (* ? [...]); without one, every entry.\n"
        "\n"
        "Packing:\n"
        "  -0 ... -9, --level=N  effort and window: 0 fastest, 9 smallest (default 6)\n"
        "  --window=W            window size W in bytes, 512..32768\n"
        "  --max-match=L         longest match L in bytes, 256..16384 (default 1024)\n"
        "  --rescale=T           code tree rescale threshold T, 512..32768 (default 8192)\n"
        "  --store               store every file without compressing it\n"
        "  --target=NAME         write a self-extractor for NAME (listed below; default\n"
        "                        the machine troxu runs on); DOS and Windows make\n"
        "                        DEST.EXE of a DEST without an extension\n"
        "  --dos                 the same as --target=dos\n"
        "  -f, --force           replace an existing DEST even when it holds no archive\n"
        "Listing:\n"
        "  --porcelain           one entry a line, tab-separated, sizes in bytes, no header\n"
        "Extracting:\n"
        "  -d, --directory=DIR   extract into DIR (made when missing)\n"
        "  -o, --overwrite       replace existing files\n"
        "  -n, --no-overwrite    leave existing files alone, without an error\n"
        "Every mode:\n"
        "  -j N, --threads=N     code or decode N entries at once, and search a large\n"
        "                        file on N threads (default: the cores available); the\n"
        "                        archive and the files are the same for any N\n"
        "Messages:\n"
        "  -q, --quiet           errors only\n"
        "  -v, --verbose         more detail\n"
        "  -h, --help            this text\n"
        "  --version             the version of troxu\n"
        "\n"
        "Exit status: 0 done; 1 bad command line, or a NAME no entry matches (nothing\n"
        "done); 2 a source, name or DEST refused (nothing written); 3 a read or write\n"
        "failed (DEST untouched), standard output included, a source changed while it\n"
        "was packed, or memory ran out; 4 not an archive or a broken entry chain; 5 an\n"
        "entry failed its check; 6 -x left existing files alone (neither -o nor -n).\n",
        to);
}
