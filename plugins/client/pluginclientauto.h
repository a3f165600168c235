#ifndef OSTREL_PLUGINCLIENTAUTO_H
#define OSTREL_PLUGINCLIENTAUTO_H

// One automation point of a realtime fragment: from position (units from the
// fragment's start) on, the value is intercept + (x - position) x slope.
class PluginClientAuto
{
public:
	float position = 0;
	float intercept = 0;
	float slope = 0;
};

#endif
