#pragma once

#include <cstdint>

// Glottal-source model: thirteen speaking styles, the pulse model t^rise (1-t)^fall
// and the four-coefficient source filters fitted to its slope.
// Threads: used only on the host's control thread (sample-rate handling).
class glottal {
public:
    static constexpr int styles = 13;
    static constexpr int maxPulse = 600;   // samples per pulse the tables hold

    glottal();
    virtual ~glottal();

    virtual void setRate(double rate);
    virtual int16_t styleCount();
    virtual const char* styleName(int16_t style);
    // Both designs write the same coefficient area: copy before the next call.
    virtual const double* sourceAnalysisFilter(int style, double lengthScale, double rise,
                                               double fall, int16_t* count);
    virtual const double* sourceSynthesisFilter(int style, double lengthScale, double rise,
                                                double fall, int16_t* count);
    virtual double pulseLengthRatio(int16_t style);
    virtual double riseExponent(int16_t style);
    virtual double fallExponent(int16_t style);
    virtual double fourthValue(int16_t style);

    double pulseLength8k(int16_t style) const;
    double longestPulse() const;
    static double pulseShape(double rise, double fall, double t);
    static double pulseSlope(double rise, double fall, double t);

    double rate() const { return sampleRate; }
    int16_t lastAnalysisLength() const { return analysisLength; }
    int16_t lastSynthesisLength() const { return synthesisLength; }

private:
    const double* design(int style, double lengthScale, double rise, double fall,
                         int16_t* count, double* pulse, double* slope, int16_t* length);

    double sampleRate = 44100.0;
    double referenceRate = 8000.0;
    double coefficients[10] = {};
    double analysisPulse[2 * maxPulse] = {};
    double analysisSlope[2 * maxPulse] = {};
    int16_t analysisLength = 0;
    double synthesisPulse[2 * maxPulse] = {};
    double synthesisSlope[2 * maxPulse] = {};
    int16_t synthesisLength = 0;
};
