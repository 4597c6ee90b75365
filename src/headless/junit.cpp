/*
 * Builds a JUnit XML report in memory and puts it in place as a whole file. beginJunitReport opens
 * a temporary file next to the target, addJunitCase appends one element per ROM and updates the
 * totals, and finishJunitReport writes the header, totals and cases, then renames the file.
 * abandonJunitReport drops the work instead. Text from ROMs and paths passes through
 * appendXmlEscaped, so odd bytes in it cannot break the document. The strings are growable heap
 * arrays whose handle may move, so each append returns the handle to use from then on.
 */
#include "headless/junit.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/memory.h"
#include "foundation/text.h"

static char* append(char* handle, const char* text) { return stringAppend(heapAllocOrExit, heapReallocOrExit, handle, text); }

// Appends bytes that need not end in zero. The handle must already exist, since its header is
// written to; appendXmlEscaped makes sure of that with its empty append.
static char* appendBytes(char* handle, const char* bytes, int64_t count) {
    int64_t length = arrayCount(handle);
    // The extra byte is for the closing zero, which count does not include.
    if (arrayCapacity(handle) < length + count + 1) {
        handle = (char*)arrayGrow(heapAllocOrExit, heapReallocOrExit, handle, length + count + 1, 1);
    }
    memcpy(handle + length, bytes, (size_t)count);
    handle[length + count] = 0;
    arrayHeaderOf(handle)->count = length + count;
    return handle;
}

static void freeString(char* handle) {
    if (handle) free(arrayHeaderOf(handle));
}

static const char ReplacementCharacter[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the text (shortest form, no
// surrogates, at most U+10FFFF, and a character XML allows), or 0.
static int64_t validSequenceLength(const uint8_t* text, int64_t left) {
    uint8_t first = text[0];
    int64_t length;
    uint32_t codePoint;
    if (first < 0x80) return 1;
    // 0xC0 and 0xC1 could start only overlong forms of ASCII, so they are left out here and end in
    // the final else.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        codePoint = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        codePoint = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        codePoint = first & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; checking first keeps the loop from
    // reading past it.
    if (left < length) return 0;
    for (int64_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC, the euro sign.
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 would decode to 0, which needs one byte and not three.
    if (length == 3 && codePoint < 0x800) return 0;
    if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) return 0;
    return length;
}

// Copies the text in whole characters, replacing what XML cannot hold. A null handle is allowed
// and becomes a new string, even when length is 0. The length rules, so a zero byte inside the
// text is replaced like other control characters and does not end it.
char* appendXmlEscaped(char* handle, const char* text, int64_t length, bool attribute) {
    const uint8_t* bytes = (const uint8_t*)text;
    int64_t at = 0;
    handle = append(handle, "");
    while (at < length) {
        uint8_t byte = bytes[at];
        const char* entity = nullptr;
        switch (byte) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        // Also ends "]]>", which may not stand in text.
        case '>': entity = "&gt;"; break;
        case '"': entity = attribute ? "&quot;" : nullptr; break;
        // A parser turns raw line ends and tabs in an attribute into spaces.
        case '\n': entity = attribute ? "&#10;" : nullptr; break;
        // Escaped outside attributes too, because a parser turns a raw carriage return into a line
        // feed.
        case '\r': entity = "&#13;"; break;
        case '\t': entity = attribute ? "&#9;" : nullptr; break;
        default: break;
        }
        if (entity) {
            handle = append(handle, entity);
            at++;
            continue;
        }
        if (byte < 0x20 && byte != '\n' && byte != '\t') {
            handle = append(handle, ReplacementCharacter);
            at++;
            continue;
        }
        int64_t sequence = validSequenceLength(bytes + at, length - at);
        if (sequence == 0) {
            handle = append(handle, ReplacementCharacter);
            // Moves on by one byte, so valid text right after a bad byte is kept. Two stray bytes
            // become two replacement characters.
            at++;
            continue;
        }
        handle = appendBytes(handle, text + at, sequence);
        at += sequence;
    }
    return handle;
}

bool beginJunitReport(JunitReport* report, const char* path) {
    *report = {};
    report->fileDescriptor = -1;
    report->path = append(nullptr, path);
    // mkstemp needs the six X's at the end and overwrites them with the name it chose. Being in
    // the same directory as the target keeps the later rename within one file system.
    report->temporaryPath = append(append(nullptr, path), ".XXXXXX");
    report->fileDescriptor = mkstemp(report->temporaryPath);
    if (report->fileDescriptor < 0) {
        // Saved because freeing may change errno, which the caller reads for the reason.
        int error = errno;
        freeString(report->path);
        freeString(report->temporaryPath);
        *report = {};
        errno = error;
        return false;
    }
    // mkstemp makes the file private; the report is read by others as any
    // file this process writes.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(report->fileDescriptor, 0666 & ~mask);
    report->cases = append(nullptr, "");
    return true;
}

static char* appendFormat(char* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
static char* appendFormat(char* handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    handle = stringAppendFormatV(heapAllocOrExit, heapReallocOrExit, handle, format, args);
    va_end(args);
    return handle;
}

// Without its line ends at either side, for a message attribute.
static char* appendTrimmedAttribute(char* handle, const char* text) {
    int64_t start = 0, end = (int64_t)strlen(text);
    while (start < end && text[start] == '\n') start++;
    while (end > start && text[end - 1] == '\n') end--;
    return appendXmlEscaped(handle, text + start, end - start, true);
}

// Adds one test case and its share of the totals. A status other than 0 or 1 counts as an error.
// The kept texts are copies for this call, freed at the end.
void addJunitCase(JunitReport* report, const char* romPath, int status, const RunOutput* output,
                  int64_t microseconds) {
    char resultLine[1024];
    lastKeptLine(output, OutputStandard, resultLine, sizeof(resultLine));
    char* standardText = keptText(output, OutputStandard);
    char* errorText = keptText(output, OutputError);
    report->tests++;
    report->microseconds += microseconds;
    char* cases = report->cases;
    cases = append(cases, "    <testcase classname=\"kaveo-headless\" name=\"");
    cases = appendXmlEscaped(cases, romPath, (int64_t)strlen(romPath), true);
    // Seconds with three decimals: 1234567 microseconds is written as 1.235.
    cases = appendFormat(cases, "\" time=\"%.3f\">\n", (double)microseconds / 1e6);
    if (status == 1) {
        report->failures++;
        cases = append(cases, "      <failure type=\"fail\" message=\"");
        cases = appendTrimmedAttribute(cases, resultLine);
        cases = append(cases, "\"/>\n");
    } else if (status != 0) {
        report->errors++;
        // The refusal says why; the result line of a refused ROM says nothing.
        cases = append(cases, "      <error type=\"refused\" message=\"");
        // An error without any error text falls back to the result line, so the message still has
        // something to show when that line does.
        cases = appendTrimmedAttribute(cases, errorText[0] ? errorText : resultLine);
        cases = append(cases, "\">");
        cases = appendXmlEscaped(cases, resultLine, (int64_t)strlen(resultLine), false);
        cases = append(cases, "</error>\n");
    }
    if (standardText[0]) {
        cases = append(cases, "      <system-out>");
        cases = appendXmlEscaped(cases, standardText, arrayCount(standardText), false);
        cases = append(cases, "</system-out>\n");
    }
    if (errorText[0]) {
        cases = append(cases, "      <system-err>");
        cases = appendXmlEscaped(cases, errorText, arrayCount(errorText), false);
        cases = append(cases, "</system-err>\n");
    }
    cases = append(cases, "    </testcase>\n");
    // The appends may have moved the string, so the report must take the new handle.
    report->cases = cases;
    freeKeptText(standardText);
    freeKeptText(errorText);
}

// write may take just part of the bytes, so this goes on from where it stopped. A signal before
// any byte was written means trying again.
static bool writeAll(int fileDescriptor, const char* bytes, int64_t count) {
    while (count > 0) {
        ssize_t written = write(fileDescriptor, bytes, (size_t)count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

static void releaseReport(JunitReport* report) {
    freeString(report->path);
    freeString(report->temporaryPath);
    freeString(report->cases);
    *report = {};
    // -1 marks that no file is open, since 0 is a valid descriptor.
    report->fileDescriptor = -1;
}

// After finishJunitReport the descriptor is -1 and the strings are null, so a call then closes and
// removes nothing.
void abandonJunitReport(JunitReport* report) {
    if (report->fileDescriptor >= 0) {
        close(report->fileDescriptor);
        unlink(report->temporaryPath);
    }
    releaseReport(report);
}

// Uses up the report whether it succeeds or not: the file is closed and the strings are freed. The
// totals come before the cases in the XML, which is why nothing is written until all cases are
// known.
bool finishJunitReport(JunitReport* report) {
    char* text = append(nullptr, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    char counts[160];
    snprintf(counts, sizeof(counts), "tests=\"%lld\" failures=\"%lld\" errors=\"%lld\" time=\"%.3f\"",
             (long long)report->tests, (long long)report->failures, (long long)report->errors,
             (double)report->microseconds / 1e6);
    text = appendFormat(text, "<testsuites %s>\n", counts);
    text = appendFormat(text, "  <testsuite name=\"kaveo-headless\" %s skipped=\"0\">\n", counts);
    text = append(text, report->cases);
    text = append(text, "  </testsuite>\n</testsuites>\n");
    bool written = writeAll(report->fileDescriptor, text, arrayCount(text));
    // The data is pushed to disk before the rename, so the final name is not given to contents
    // that are still unwritten.
    if (written) written = fsync(report->fileDescriptor) == 0;
    int error = errno;
    // close can report a late write error. It is called even after a failed write, but then the
    // first error is the one kept.
    if (close(report->fileDescriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    report->fileDescriptor = -1;
    if (written && rename(report->temporaryPath, report->path) != 0) {
        written = false;
        error = errno;
    }
    // A failure leaves an earlier report under the final name as it was.
    if (!written) unlink(report->temporaryPath);
    freeString(text);
    releaseReport(report);
    // The clean-up calls above may have changed errno, so the saved reason is put back for the
    // caller.
    errno = error;
    return written;
}
