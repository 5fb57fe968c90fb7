import { brandLogo, quorvaneIcon } from '../../assets/images';
import { Modal } from '../../components/Modal';
import { useFeatureFlag } from '../featureFlags/useFeatureFlag';
import { useAppVersion } from './useAppVersion';

export interface AboutModalProps {
  isOpen: boolean;
  onClose: () => void;
}

const HEADING = 'text-lg font-semibold text-gray-900';
const TEXT = 'text-gray-600';

function gettingStartedSteps(protocolChoice: boolean): string[] {
  return [
    'Select a device from your paired Bluetooth devices',
    ...(protocolChoice ? ['Choose the appropriate protocol (Drussel or Strova)'] : []),
    'Configure your recording settings',
    'Start recording your BCI data',
  ];
}

/** The application's version, the maker's logos, a welcome, the first steps and where to get help. */
export function AboutModal({ isOpen, onClose }: AboutModalProps) {
  const version = useAppVersion();
  const protocolChoice = useFeatureFlag('drussel') === true;
  const title = version ? `About Quorvane Ostrelle v${version}` : 'About Quorvane Ostrelle';

  return (
    <Modal isOpen={isOpen} onClose={onClose} title={title} size="max-w-2xl">
      <div className="space-y-6 p-6">
        <div className="mb-8 flex items-center justify-center gap-8">
          <img src={brandLogo} alt="Quorvane Logo" className="h-16 w-auto" />
          <img src={quorvaneIcon} alt="Quorvane Watermark" className="h-16 w-auto" />
        </div>
        <section className="space-y-2">
          <h4 className={HEADING}>Welcome to Quorvane Ostrelle</h4>
          <p className={TEXT}>
            Quorvane Ostrelle is a powerful platform for recording and analyzing brain-computer interface (BCI) data. This
            application allows you to connect and manage your BCI devices, record, and analyze the data.
          </p>
        </section>
        <section className="space-y-2">
          <h4 className={HEADING}>Getting Started</h4>
          <ol className={`list-inside list-decimal space-y-1 ${TEXT}`}>
            {gettingStartedSteps(protocolChoice).map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
        </section>
        <section className="space-y-2">
          <h4 className={HEADING}>Need Help?</h4>
          <p className={TEXT}>
            If you need assistance or have questions about using Quorvane, please refer to our documentation or contact our
            support team.
          </p>
        </section>
        <div className="border-t border-gray-200 pt-4" />
      </div>
    </Modal>
  );
}
