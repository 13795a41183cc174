/*
 * Shows each coordinate dialog modally from the stack and ignores what DoModal returns.
 */
#include "transfile/CoordinateTools.h"

#include "transfile/DlgGeodexFmtCvt.h"
#include "transfile/DlgGeodexSysCvt.h"

void CoordinateFormatConvert()
{
    CDlgGeodexFmtCvt dialog;
    dialog.DoModal();
}

void CoordinateConvert()
{
    CDlgGeodexSysCvt dialog;
    dialog.DoModal();
}
