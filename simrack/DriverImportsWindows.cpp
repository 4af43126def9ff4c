// Code built to call NORVAX.dll calls each function through a pointer of the DLL's import
// table (__imp_ and its name, on x64). A program that links the rack in itself gets those
// pointers here, so that the window's objects serve the program and the tests alike.

#define NORVAX_STATIC
#include "driver/NORVAX.h"

#define NORVAX_IMPORT_POINTER(name) extern "C" decltype(&name) const __imp_##name = &name;

NORVAX_IMPORT_POINTER(GetNumCards)
NORVAX_IMPORT_POINTER(QueryCardInfo)
NORVAX_IMPORT_POINTER(WaitForIRQ)
NORVAX_IMPORT_POINTER(COSWaitForIRQ)
NORVAX_IMPORT_POINTER(AbortRequest)
NORVAX_IMPORT_POINTER(WDGHandleIRQ)
NORVAX_IMPORT_POINTER(WDGInit)
NORVAX_IMPORT_POINTER(WDGStart)
NORVAX_IMPORT_POINTER(WDGStop)
NORVAX_IMPORT_POINTER(WDGPet)
NORVAX_IMPORT_POINTER(WDGSetTimeout)
NORVAX_IMPORT_POINTER(WDGSetResetDuration)
NORVAX_IMPORT_POINTER(WDGReadTemp)
NORVAX_IMPORT_POINTER(WDGReadStatus)
NORVAX_IMPORT_POINTER(EmergencyReboot)
NORVAX_IMPORT_POINTER(InPortB)
NORVAX_IMPORT_POINTER(OutPortB)
