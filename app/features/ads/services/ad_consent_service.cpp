/*
 * Decides whether network ads may load, with one attempt at a time whose answer is kept for later
 * calls. A caller that comes during an attempt waits on its AdCompletion and then reads
 * m_lastAnswer; a standard exception becomes a false answer.
 */
#include "features/ads/services/ad_consent_service.h"

#include <QDebug>

namespace ads {

AdConsentService::AdConsentService(core::Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) { }

AdConsentService &AdConsentService::instance()
{
    static AdConsentService *service = new AdConsentService;
    return *service;
}

QCoro::Task<bool> AdConsentService::gatherConsentAndInitializeAds()
{
    const qint64 now = m_clock.nowMicrosecondsSinceEpoch();
    // Times are in microseconds, so the window is 60000 * 1000 = 60,000,000; with no attempt
    // running, a call exactly that long after the last start is fresh.
    const bool fresh = !m_lastAttemptMicros
        || (!m_inProgress && now - *m_lastAttemptMicros >= qint64(reuseWindow.count()) * 1000);
    if (!fresh) {
        if (m_inProgress && m_running) {
            // The local copy keeps the completion alive if a later attempt replaces m_running.
            const std::shared_ptr<AdCompletion> running = m_running;
            co_await *running;
        }
        co_return m_lastAnswer;
    }
    m_lastAttemptMicros = now;
    m_inProgress = true;
    ++m_attempts;
    const auto running = std::make_shared<AdCompletion>();
    m_running = running;
    bool answer = false;
    try {
        answer = co_await gatherConsent();
    } catch (const std::exception &error) {
        qWarning().noquote() << "Ad consent unavailable: " + QString::fromUtf8(error.what());
        answer = false;
    }
    m_inProgress = false;
    // Stored before finish(), which resumes the waiters at once to return it.
    m_lastAnswer = answer;
    running->finish();
    co_return answer;
}

QCoro::Task<bool> AdConsentService::gatherConsent()
{
    // No consent form and no SDK on the desktop: network ads are never allowed.
    co_return false;
}

QCoro::Task<> AdConsentService::showPrivacyOptions()
{
    const bool required = isPrivacyOptionsRequired();
    if (required != m_privacyOptionsRequired) {
        m_privacyOptionsRequired = required;
        emit privacyOptionsRequiredChanged();
    }
    co_return;
}

} // namespace ads
