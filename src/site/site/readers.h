// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// The two page readers and the fetching that feeds them, for those that use
// them all (the program, the tests, the fuzz targets and the benchmarks).
#pragma once

#include "site/book_page.h"
#include "site/chapter_page.h"
#include "site/page.h"
#include "site/page_fetching.h"
