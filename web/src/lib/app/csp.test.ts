import { describe, expect, it, vi } from 'vitest';
import { installCspViolationReporter, MAX_CSP_REPORTS } from './csp';

/** A violation event with the members the reporter reads. */
function violation(fields: Partial<SecurityPolicyViolationEvent>): Event {
	const event = new Event('securitypolicyviolation');
	for (const [name, value] of Object.entries(fields)) {
		Object.defineProperty(event, name, { value });
	}
	return event;
}

function install() {
	const invoke = vi.fn<(command: string, args: unknown) => Promise<null>>(() =>
		Promise.resolve(null)
	);
	const remove = installCspViolationReporter(document, (violation) =>
		invoke('log_csp_violation', violation)
	);
	return { invoke, remove };
}

describe('the security-policy violation reporter', () => {
	it('sends the effective directive, else the violated one, and the blocked source', () => {
		const { invoke, remove } = install();
		document.dispatchEvent(
			violation({
				effectiveDirective: 'script-src-elem',
				violatedDirective: 'script-src',
				blockedURI: 'inline'
			})
		);
		document.dispatchEvent(
			violation({ effectiveDirective: '', violatedDirective: 'img-src', blockedURI: 'data' })
		);
		document.dispatchEvent(violation({}));
		expect(invoke.mock.calls).toEqual([
			['log_csp_violation', { directive: 'script-src-elem', blocked: 'inline' }],
			['log_csp_violation', { directive: 'img-src', blocked: 'data' }],
			['log_csp_violation', { directive: '', blocked: '' }]
		]);
		remove();
	});

	it('reports each violation once and at most twenty in all, until removed', () => {
		const { invoke, remove } = install();
		const fire = (n: number) =>
			document.dispatchEvent(
				violation({ effectiveDirective: 'img-src', blockedURI: `https://site${n}.example/` })
			);
		fire(0);
		fire(0);
		expect(invoke).toHaveBeenCalledTimes(1);
		for (let n = 1; n <= MAX_CSP_REPORTS + 5; n += 1) fire(n);
		expect(invoke).toHaveBeenCalledTimes(MAX_CSP_REPORTS);
		remove();
		document.dispatchEvent(violation({ effectiveDirective: 'font-src', blockedURI: 'data' }));
		expect(invoke).toHaveBeenCalledTimes(MAX_CSP_REPORTS);
	});

	it('ignores a report the native side refuses', async () => {
		const invoke = vi.fn(() => Promise.reject(new Error('no bridge')));
		const remove = installCspViolationReporter(document, invoke);
		document.dispatchEvent(violation({ effectiveDirective: 'img-src', blockedURI: 'data' }));
		await Promise.resolve();
		expect(invoke).toHaveBeenCalledTimes(1);
		remove();
	});
});
