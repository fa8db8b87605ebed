#include "job_record.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

namespace olm {

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (size > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(size));
    }
    va_end(args);
    return out;
}

std::string recordText(const std::optional<std::string>& value)
{
    if (!value)
        return "(null)";
    std::string text;
    text.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        const auto c = static_cast<unsigned char>((*value)[i]);
        const auto next = i + 1 < value->size() ? static_cast<unsigned char>((*value)[i + 1]) : 0;
        if (c == '|') {
            text += '/';
        } else if (c < 0x20 || c == 0x7f) {
            text += ' ';
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // A C1 control in UTF-8, the encoding of the CUPS spooler's texts. In a Windows
            // ANSI text these two bytes would be "Â" and one of 0x80 to 0x9F, a pair no name
            // is likely to hold; a blank there costs less than a job the importer sets aside.
            text += ' ';
            ++i;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

namespace {

bool blank(const std::optional<std::string>& value)
{
    const std::string text = value ? recordText(value) : std::string();
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

} // namespace

JobInfo2 recordedJob(JobInfo2 job, const std::string& queueName)
{
    if (blank(job.pPrinterName))
        job.pPrinterName = queueName;
    if (job.pUserName && blank(job.pUserName))
        job.pUserName = std::nullopt;
    return job;
}

std::uint32_t pagesTimesCopies(std::uint32_t pages, std::int32_t copies)
{
    // A product that does not fit stays at the largest count instead of wrapping round to a
    // small one; a negative number of copies prints nothing.
    if (copies <= 0 || pages == 0)
        return 0;
    const std::uint64_t product = std::uint64_t { pages } * static_cast<std::uint64_t>(copies);
    return product > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(product);
}

std::uint32_t recordPages(const JobInfo2& job)
{
    return pagesTimesCopies(job.TotalPages, job.pDevMode ? job.pDevMode->dmCopies : 1);
}

namespace {

const char* flag(bool on)
{
    return on ? "S" : "N";
}

bool duplexOn(const DevMode& dm)
{
    return dm.dmDuplex == 2 || dm.dmDuplex == 3;
}
bool colorOn(const DevMode& dm)
{
    return dm.dmColor == 2;
}

} // namespace

std::string formatJobRecord(const JobInfo2& job, const LocalTime& now)
{
    const DevMode dm = job.pDevMode.value_or(DevMode {});
    std::string line;
    line += formatText("%lu|", static_cast<unsigned long>(job.JobId));
    for (const auto* text : { &job.pPrinterName, &job.pMachineName, &job.pUserName, &job.pDocument, &job.pNotifyName,
             &job.pDatatype, &job.pPrintProcessor, &job.pParameters, &job.pDriverName })
        line += recordText(*text) + "|";
    line += formatText("%lu|%lu|", static_cast<unsigned long>(recordPages(job)), static_cast<unsigned long>(job.Size));
    line
        += formatText("%02d/%02d/%02d|%02d:%02d:%02d|", now.month, now.day, now.year, now.hour, now.minute, now.second);
    line += formatText("%d|%d|%d|", dm.dmPaperSize, dm.dmPaperLength, dm.dmPaperWidth);
    line += std::string(flag(job.pDevMode && duplexOn(dm))) + "|" + flag(job.pDevMode && colorOn(dm)) + "|";
    line += "\r\n";
    return line;
}

std::string formatJobDump(int printerNumber, const JobInfo2& job, const LocalTime& now)
{
    const DevMode dm = job.pDevMode.value_or(DevMode {});
    auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("(null)"); };
    std::string out;
    out += formatText("\n\nPRINTER # %d  IS PRINTING ************\n", printerNumber);
    out += "DUMP THE INFO FROM THE CURRENT JOB - devmode\n";
    if (dm.dmFields & dmfield::YResolution)
        out += formatText("Y-Resolution:  %d dpi\n", dm.dmYResolution);
    if (dm.dmPrintQuality != 0)
        out += formatText("Print Quality: %d dpi\n", dm.dmPrintQuality);
    if (dm.dmOrientation == dmconst::Portrait)
        out += "Orientation:Portrait\n";
    if (dm.dmOrientation == dmconst::Landscape)
        out += "Orientation:Landscape\n";
    if (dm.dmFields & dmfield::Copies)
        out += formatText("Num of Copies: %d\n", dm.dmCopies);
    if (dm.dmFields & dmfield::PaperLength)
        out += formatText("Paper Length: %d\n", dm.dmPaperLength);
    if (dm.dmFields & dmfield::PaperWidth)
        out += formatText("Paper Width: %d\n", dm.dmPaperWidth);
    if (duplexOn(dm))
        out += "Duplex Mode ON \n";
    out += colorOn(dm) ? "Color Image\n" : "Monochrome Image\n";
    if (dm.dmFields & dmfield::BitsPerPel)
        out += formatText("Bits Per Pel: %d\n", static_cast<int>(dm.dmBitsPerPel));
    out += "\nJOB INFO-4 dump      **************\n";
    out += "Form Name       : " + (job.pDevMode ? dm.dmFormName : std::string("(null)")) + "\n";
    out += formatText("Paper Size      : %d\n", dm.dmPaperSize);
    out += formatText("Paper Length    : %d\n", dm.dmPaperLength);
    out += formatText("Paper Width     : %d\n", dm.dmPaperWidth);
    out += std::string("Duplex          : ") + flag(duplexOn(dm)) + "\n";
    out += std::string("Printer Color   : ") + flag(colorOn(dm)) + "\n";
    out += formatText("JobId           : %lu\n", static_cast<unsigned long>(job.JobId));
    out += "Printer Name    : " + text(job.pPrinterName) + "\n";
    out += "Machine Name    : " + text(job.pMachineName) + "\n";
    out += "User Name       : " + text(job.pUserName) + "\n";
    out += "Document        : " + text(job.pDocument) + "\n";
    out += "Notify Name     : " + text(job.pNotifyName) + "\n";
    out += "Datatype        : " + text(job.pDatatype) + "\n";
    out += "Print Processor : " + text(job.pPrintProcessor) + "\n";
    out += "Parameters      : " + text(job.pParameters) + "\n";
    out += "Driver Name     : " + text(job.pDriverName) + "\n";
    out += formatText("Status          : %d\n", static_cast<int>(job.Status));
    out += "PStatus         : " + text(job.pStatus) + "\n";
    const std::uint32_t pages
        = (dm.dmFields & dmfield::Copies) ? pagesTimesCopies(job.TotalPages, dm.dmCopies) : job.TotalPages;
    out += formatText("TotalPages      : %lu\n", static_cast<unsigned long>(pages));
    out += formatText("Size            : %lu\n", static_cast<unsigned long>(job.Size));
    out += formatText("Date            : %02d/%02d/%02d                           \nTime            : %02d:%02d:%02d\n",
        now.month, now.day, now.year, now.hour, now.minute, now.second);
    return out;
}

} // namespace olm
