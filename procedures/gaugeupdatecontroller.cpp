#include "procedures/gaugeupdatecontroller.h"

#include "package/updatelist.h"
#include "panel/mainpanel.h"

namespace {

// Runs the procedure of the item's kind: 0 success, else failure. Kinds without a procedure in
// this build are left "Sending".
int RunItemProcedure(UpdateItem*, bool* known)
{
    *known = false;
    return 0;
}

}  // namespace

int GAUGEUPDATECONTROLLER_UpdateGauge()
{
    const int items = UPDATELIST_GetNumItems();
    bool failed = false;
    for (int position = 1; position <= items && !failed; ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        item.eStatus = UPDATE_STATUS_SENDING;
        UPDATELIST_ReplaceItem(&item, position);
        MAINPANEL_UpdateUpdateListTable();
        bool known = false;
        int result = RunItemProcedure(&item, &known);
        if (known) {
            failed = result != 0;
            MAINPANEL_UpdateUpdateListItemStatus(&item, failed ? UPDATE_STATUS_FAILED : UPDATE_STATUS_SENT);
        }
        MAINPANEL_UpdateUpdateListTable();
    }
    return failed ? 1 : 0;
}
