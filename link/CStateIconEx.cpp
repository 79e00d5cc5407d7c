/*
 * Passes hover start and hover end on to the target only while the button is disabled.
 */
#include "link/CStateIconEx.h"

namespace qn {

void CStateIconEx::OnHoverStart()
{
    if (Disabled())
        PostToTarget(UM_STATEICON_HOVER);
}

void CStateIconEx::OnHoverEnd()
{
    if (Disabled())
        PostToTarget(UM_STATEICON_LEAVE);
}

} // namespace qn
