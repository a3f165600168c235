#ifndef GXKIT_DB_H
#define GXKIT_DB_H

// Decibels and linear gain.  Below the floor min_db the gain is 0; above it
// the gain is 10^(db / 20): 1.0 at 0 dB, growing with the decibels, never
// negative.  Levels above +100 dB count as +100 dB.
class DB
{
public:
	explicit DB(float min_db = -40.0f);

	float fromdb(float db);
	// The level of a gain in dB, never below the floor (a gain of 0 or less
	// gives the floor).
	float todb(float gain);

	float min_db;
};

#endif
