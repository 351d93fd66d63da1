// Everything a user of the engine needs.
#pragma once

#include <dravix/dense_flow.h>
#include <dravix/flow_engine.h>
#include <dravix/frame.h>
#include <dravix/image_view.h>
#include <dravix/images.h>
#include <dravix/modes.h>
#include <dravix/statistics.h>
#include <dravix/version.h>
