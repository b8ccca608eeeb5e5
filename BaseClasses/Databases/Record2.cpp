/*
 * Frees a record's tags here, where the full TagList type is known.
 */
#include "Record2.h"

#include "TagList.h"

Record2::~Record2()
{
    delete tags;
}
