/**
 * Reports what the page's security policy blocked to the native log, where it is kept as a
 * cleaned directive and source (a keyword or an origin, never a full address). Each distinct
 * violation is reported once per page life, and no more than 20 in all, so a page that keeps
 * tripping the policy cannot flood the log.
 */
import type { LogCspViolationArgs } from '$lib/platform/bridge/commands.generated';

export const MAX_CSP_REPORTS = 20;

export type CspReport = (violation: LogCspViolationArgs) => Promise<unknown>;

/** The native log, its command client loaded when the first report goes out. */
const nativeReport: CspReport = async (violation) => {
	const { logCspViolation } = await import('$lib/platform/bridge/commands.generated');
	return logCspViolation(violation);
};

/** Installs the listener; answers the function that removes it. */
export function installCspViolationReporter(
	doc: Document = document,
	report: CspReport = nativeReport
): () => void {
	const reported = new Set<string>();
	const listener = (event: Event) => {
		const violation = event as SecurityPolicyViolationEvent;
		const directive = violation.effectiveDirective || violation.violatedDirective || '';
		const blocked = violation.blockedURI || '';
		const key = `${directive}\u0000${blocked}`;
		if (reported.has(key) || reported.size >= MAX_CSP_REPORTS) return;
		reported.add(key);
		// The report is best effort: a failed call changes nothing for the page.
		report({ directive, blocked }).catch(() => {});
	};
	doc.addEventListener('securitypolicyviolation', listener);
	return () => doc.removeEventListener('securitypolicyviolation', listener);
}
