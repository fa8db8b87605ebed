#pragma once

// Page counts of spooled documents. cupsd does not count the pages of a job, so the CUPS
// spooler counts them itself from the document bytes it fetches from the server.
//
// Rules, by document format (the MIME type that cupsd reports, parameters ignored):
// - application/pdf (and cupsd's PDF variants): pages of the page tree, read with qpdf, so
//   object streams, incremental updates and files encrypted with an empty user password
//   count right. A document qpdf cannot read counts 0.
// - application/postscript (and cupsd's PostScript variants): the DSC comment
//   "%%Pages: N"; "%%Pages: (atend)" takes the value from the trailer; without either, the
//   number of "%%Page:" comments. Comments inside embedded documents
//   (%%BeginDocument … %%EndDocument) are not the job's own and are skipped.
// - text/*: pages as a line printer fills them: 60 lines per page, and a form feed starts
//   a new page. Long lines are not wrapped: the width of a line is the printer's business.
// - image/tiff: one page per image (IFD) of the file; image/urf: the page count of its
//   header; any other image/*: one page.
// - Anything else (raw, PCL, application/octet-stream, vnd.cups-raw…): the bytes are
//   looked at: a PDF or PostScript document (also one behind a PJL header) is counted as
//   such; everything else counts 0, "not known" — a byte scan of printer languages would
//   guess, and a guess would be charged as if it were a count.
// An empty document counts 0.

#include <cstdint>
#include <string_view>

namespace olm {

// Pages of one document given its bytes and its MIME type (may be empty or
// "application/octet-stream" when not known).
std::uint32_t countDocumentPages(std::string_view bytes, std::string_view mimeType);

std::uint32_t countPdfPages(std::string_view bytes);
std::uint32_t countPostScriptPages(std::string_view bytes);
std::uint32_t countTextPages(std::string_view bytes);
std::uint32_t countTiffPages(std::string_view bytes);

// Lines a text page holds (6 lines per inch on an 11-inch sheet less the margins).
inline constexpr std::uint32_t TextLinesPerPage = 60;

} // namespace olm
