/*
 * Makes the examiner for a tape's form by searching one table from front to back. A form without a
 * row falls through to the labelled examiner, so the choice itself never ends empty.
 */
#include "examine/form_examiner.hpp"

#include <array>

namespace reelwright {

namespace {

constexpr std::array kPlugIns = {
    FormPlugIn {TapeForm::Labelled, MakeLabelledExaminer},
    FormPlugIn {TapeForm::Ibm, MakeIbmExaminer},
    FormPlugIn {TapeForm::Dos11, MakeDos11Examiner},
    FormPlugIn {TapeForm::Unlabelled, MakeUnlabelledExaminer},
};

}  // namespace

std::unique_ptr<FormExaminer> MakeFormExaminer(TapeForm form, TapeReport& report)
{
    for (const FormPlugIn& plugIn : kPlugIns) {
        if (plugIn.Form == form) {
            return plugIn.Make(report);
        }
    }
    return MakeLabelledExaminer(report);
}

}  // namespace reelwright
