#pragma once

// Column layouts of the grids (order, widths, titles), kept in OlmPrintServer.ini in the
// user's configuration folder, one section per grid named after the form and the grid
// ("frmOPSPrincipalwwDBGrid3"):
//
//   [frmOPSPrincipalwwDBGrid3]
//   Count=14
//   Column0=Print_Entregue;;7;;Entregue
//   Column1=Print_Hora;;8;;Hora
//
// one key per shown column in display order: field name, width in characters, title,
// separated by ";;". A section that is not exactly a layout of the grid's shown columns
// (a field missing, unknown or twice, a width that is not a number) is ignored as a whole,
// and the grid keeps its designed layout.

#include "job_grid_def.h"

#include <QList>
#include <QString>
#include <optional>

namespace olm {

struct ColumnLayout {
    QString field;
    int width = 0; // characters
    QString title;

    bool operator==(const ColumnLayout&) const = default;
};

// <user configuration folder>/OlmPrintServer.ini
QString gridLayoutFile();
// "frmOPSPrincipal" + grid name.
QString gridLayoutSection(const JobGridDef& def);

// The designed layout: the shown columns in order with their designed widths and captions.
QList<ColumnLayout> designedLayout(const JobGridDef& def);

// The stored layout, or nothing when the section is missing or not a layout of the grid.
std::optional<QList<ColumnLayout>> readGridLayout(const QString& iniFile, const JobGridDef& def);
// Returns false when the file cannot be written.
bool writeGridLayout(const QString& iniFile, const JobGridDef& def, const QList<ColumnLayout>& layout);

inline constexpr int kMaxColumnWidth = 500;

} // namespace olm
