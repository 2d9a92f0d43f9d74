// Bucket-count sizing of the template library's hash tables. The tables ask the host for their
// bucket counts so that every table of the process grows through the same ladder of primes.
#pragma once

#include "gw_export.h"

// The smallest prime of the sizing ladder that is at least n (the largest ladder prime when n is
// beyond it). The ladder starts 2, 3, 5, 7, 11, 17, 23, 31, 43, 67, 101, 151, ...; from 67 on every
// step is about half as large again as the one before, so a table created for 60 buckets gets 67.
GW_HOST_API unsigned int wtl_hash_lite_get_next_prime(unsigned int n);

// The bucket count a lite hash table of n buckets grows to: the ladder prime at least 1.5 n, and
// always larger than n while the ladder goes on.
GW_HOST_API unsigned int wtl_hash_lite_50_percent_increase_size(unsigned int n);

// The same growth rule for the chained hash map.
unsigned int wtl_hash_50_percent_increase_size(unsigned int n);
