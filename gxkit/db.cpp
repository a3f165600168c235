/*
 * Converts between decibels and linear gain; a NaN level gives gain 0, and a NaN gain gives the
 * floor.
 */
#include "gxkit/db.h"

#include <cmath>

namespace {
constexpr float max_db = 100.0f;
}

DB::DB(float min_db) : min_db(min_db) {}

float DB::fromdb(float db)
{
	if(std::isnan(db) || db < min_db) return 0.0f;
	if(db > max_db) db = max_db;
	return std::pow(10.0f, db / 20.0f);
}

float DB::todb(float gain)
{
	if(!(gain > 0.0f)) return min_db;
	float db = 20.0f * std::log10(gain);
	return db < min_db ? min_db : db;
}
