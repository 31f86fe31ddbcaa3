/*
 * Registers the faces, sets the look and fills one environment for the views; its clock and tips
 * pointers lead into this object, so copies depend on its lifetime.
 */
#include "Ferrow/Brand/BrandServices.h"

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Motion.h"
#include "Ferrow/Brand/WindowChrome.h"

#include <QApplication>

namespace Ferrow {

// m_tips takes m_clock, which is declared first and so already built.
BrandServices::BrandServices(QApplication& app) : m_app(app), m_tips(m_clock)
{
    Fonts::registerAll();
    WindowChrome::applyLook(app);
    m_env.reduceMotion = Motion::reduced();
    m_env.clock = &m_clock;
    m_env.tips = &m_tips;
    m_env.logos = &Logos::standard();
}

void BrandServices::installDismissal()
{
    m_tips.installDismissal(m_app);
}

} // namespace Ferrow
