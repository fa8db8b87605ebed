#pragma once

// Page counts of spooled documents. cupsd does not count the pages of a job, so the CUPS
// spooler counts them itself from the document bytes it fetches from the server.
//
// Every counter answers a count or "not known" (nullopt): a count is charged as money, so a
// document whose pages cannot be read is never given a number it does not hold. Rules, by
// document format (the MIME type that cupsd reports, parameters ignored):
// - application/pdf (and cupsd's PDF variants): pages of the page tree, read with qpdf, so
//   object streams, incremental updates and files encrypted with an empty user password
//   count right. A document qpdf cannot read is not known.
// - application/postscript (and cupsd's PostScript variants): the DSC comment
//   "%%Pages: N"; "%%Pages: (atend)" takes the value from the trailer; without either, the
//   number of "%%Page:" comments; without any of these, not known. Comments inside
//   embedded documents (%%BeginDocument … %%EndDocument) are not the job's own and are
//   skipped.
// - text/plain: pages as a line printer fills them: 60 lines per page, and a form feed
//   starts a new page. Long lines are not wrapped: the width of a line is the printer's
//   business.
// - image/tiff: one page per complete image directory (IFD) of the file; a chain that
//   leaves the file or loops ends there. A file whose first directory cannot be read is
//   not known.
// - image/urf: the page count of its header, when the file can hold that many pages.
// - any other image/*: one page.
// - Anything else (raw, PCL, application/octet-stream, vnd.cups-raw…): the bytes are
//   looked at: a PDF or PostScript document (also one behind a PJL header) is counted as
//   such; everything else is not known — a byte scan of printer languages would guess,
//   and a guess would be charged as if it were a count.
// An empty document has no pages: it counts 0.
//
// The bytes come from whoever sent the job: every offset and length read from them is
// checked against the size without arithmetic that could wrap.

#include <cstdint>
#include <optional>
#include <string_view>

namespace olm {

using PageCount = std::optional<std::uint32_t>; // nullopt: not known

// Pages of one document given its bytes and its MIME type (may be empty or
// "application/octet-stream" when not known).
PageCount documentPageCount(std::string_view bytes, std::string_view mimeType);

PageCount countPdfPages(std::string_view bytes);
PageCount countPostScriptPages(std::string_view bytes);
PageCount countTextPages(std::string_view bytes);
PageCount countTiffPages(std::string_view bytes);
PageCount countUrfPages(std::string_view bytes);

// Lines a text page holds (6 lines per inch on an 11-inch sheet less the margins).
inline constexpr std::uint32_t TextLinesPerPage = 60;

} // namespace olm
