#include "package/updatelist.h"

#include "platform/lists.h"

const char* const pacTEXT_UpdateListItemType[7] = {"Non",          "Firmware", "Gain", "V-Path",
                                                   "Probe Config", "Language", "Delete All Probes"};
const char* const pacTEXT_UpdateListItemStatus[5] = {"Not Started", "Sending", "Sent", "Done", "Failed"};

namespace {
ListType<UpdateItem> gUpdateList;
}

const char* UPDATELIST_TypeText(int type)
{
    return (type >= 0 && type < 7) ? pacTEXT_UpdateListItemType[type] : "";
}

const char* UPDATELIST_StatusText(int status)
{
    return (status >= 0 && status < 5) ? pacTEXT_UpdateListItemStatus[status] : "";
}

int UPDATELIST_GetNumItems()
{
    return ListNumItems(gUpdateList);
}

void UPDATELIST_GetItem(UpdateItem* item, int position)
{
    ListGetItem(gUpdateList, *item, position);
}

void UPDATELIST_ReplaceItem(const UpdateItem* item, int position)
{
    ListReplaceItem(gUpdateList, *item, position);
}

void UPDATELIST_ResetAllItemsStatus(UpdateItemStatus status)
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        item.eStatus = status;
        UPDATELIST_ReplaceItem(&item, position);
    }
}

int UPDATELIST_GetOverallUpdateResult()
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        if (item.eStatus != UPDATE_STATUS_SENT)
            return 1;
    }
    return 0;
}

void UPDATELIST_ClearListAndFreeMem()
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        delete[] item.pcPayload;
    }
    ListDispose(gUpdateList);
    gUpdateList = ListCreate<UpdateItem>();
}

int UPDATELIST_LoadUpdateFile(const char*)
{
    UPDATELIST_ClearListAndFreeMem();
    return 29;
}
