// The rental terms policy stored on properties and leases.

#include "features/lease/domain/rental_terms_policy.h"
#include "fuzz_input.h"

// Input that decodes to a policy is validated, encoded and decoded again for comparison, then
// carried through resolving and the lease defaults; other input ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using lease::RentalTermsPolicy;
    const auto policy = RentalTermsPolicy::decode(fuzz::text(data, size));
    if (!policy)
        return 0;
    (void)RentalTermsPolicy::validate(*policy, true);
    // The validation result is dropped, so a policy it rejects gets here too. Encoding may give
    // nothing, which is accepted; text it does give must decode to an equal policy.
    if (const auto encoded = RentalTermsPolicy::encode(*policy)) {
        const auto again = RentalTermsPolicy::decode(*encoded);
        if (!again || !(*again == *policy))
            fuzz::fail("an encoded policy does not decode to itself");
    }
    // Unit and building carry the same policy, so resolving sees two levels that agree.
    const lease::RentalPolicy resolved
        = RentalTermsPolicy::resolve({{QStringLiteral("unit"), QStringLiteral("Unit"), *policy},
            {QStringLiteral("building"), QStringLiteral("Building"), *policy}});
    (void)RentalTermsPolicy::leaseDraftDefaults(RentalTermsPolicy::includeMissingDefaults(resolved, *policy));
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[] = {"\"version\"", "\"mode\"", "\"value\"", "\"basis\"", "\"currency\"",
        "\"include_in_lease\"", "\"source_property_id\"", "\"inherit\"", "\"none\"", "\"custom\"",
        "\"percentage\"", "\"gracePeriod\"", "\"lateFee\"", "\"securityDeposit\"", nullptr};
    return words;
}
