// Resource identifiers, shared by Dravix.rc and the code that loads the resources.
#pragma once

#define DRAVIX_IDS_PROJECT_NAME 100
#define DRAVIX_IDR_REGISTRY_SCRIPT 101
